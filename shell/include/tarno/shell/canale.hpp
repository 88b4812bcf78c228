// The command channel: admission, argument decoding, dispatch and the single answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/shell/configurazione.hpp"
#include "tarno/shell/lavoratori.hpp"

namespace tarno::shell {

class Servizi;

// Large raw answers travel in parts: one engine reply of hundreds of MiB slows down far more
// than linearly, so the command answers with a descriptor and the page's invocation function
// fetches the parts ("_parte/<id>/<n>") and assembles one ArrayBuffer. For the page it stays one
// call with one answer of bytes.
inline constexpr std::size_t DIMENSIONE_PARTE = std::size_t{8} << 20;
inline constexpr std::string_view TIPO_PARTI = "application/x-tarno-parti+json";
// A model file above one part is not read by the shell at all: the command answers a descriptor
// {id, byte} of this type, the window's page receives the file under that id as a disk-backed
// File (Finestra::porgi_file), and the invocation function answers with it.
inline constexpr std::string_view TIPO_FILE = "application/x-tarno-file+json";

// Any thread. 128 random bits as 32 lower-case hexadecimal digits.
std::string id_casuale();

class Trasferimenti {
 public:
  // Any thread. Keeps `byte` for the caller at `origine`; returns the transfer's id (random,
  // 128 bits). Transfers older than two minutes, or beyond the newest four, are dropped.
  std::string registra(std::vector<std::uint8_t> byte, std::string origine);
  // Any thread. Part `n` of transfer `id` for `origine`, or nothing. The transfer ends with
  // the last part.
  std::optional<std::vector<std::uint8_t>> parte(const std::string& id, std::size_t n,
                                                 const std::string& origine);

 private:
  struct Voce {
    std::shared_ptr<const std::vector<std::uint8_t>> byte;
    std::string origine;
    std::size_t mancanti;  // parts not yet served
    std::chrono::steady_clock::time_point inizio;
  };
  std::mutex blocco_;  // guards voci_; no other lock is taken under it
  std::map<std::string, Voce> voci_;
};

class Canale {
 public:
  Canale(Servizi& servizi, Lavoratori& lavoratori, Ammissione ammissione)
      : servizi_(servizi), lavoratori_(lavoratori), ammissione_(std::move(ammissione)) {}

  // UI thread. Admission is decided before the body is read or anything runs; a refused call
  // changes nothing. Synchronous commands run on the UI thread, asynchronous ones on the pool.
  void ricevi(std::shared_ptr<piattaforma::RichiestaComando> richiesta);

 private:
  Servizi& servizi_;
  Lavoratori& lavoratori_;
  Ammissione ammissione_;
  Trasferimenti trasferimenti_;
};

}  // namespace tarno::shell
