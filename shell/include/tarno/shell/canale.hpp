// The command channel: admission, argument decoding, dispatch and the single answer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/shell/comandi.hpp"
#include "tarno/shell/configurazione.hpp"
#include "tarno/shell/lavoratori.hpp"

namespace tarno::shell {

class Servizi;

// One engine reply of hundreds of MiB slows down far more than linearly, and a File or
// ArrayBuffer the page builds from received bytes is copied again by the engine. So a file the
// page asks for (a model, a cache entry) larger than this is not read by the shell at all: the
// command answers a descriptor {id, byte, buffer} of type TIPO_FILE, the window's page receives
// the file under that id as a disk-backed File (Finestra::porgi_file), and the invocation
// function answers with that File, or with its bytes read into an ArrayBuffer when `buffer`.
// For the page it stays one call with one answer.
inline constexpr std::size_t RISPOSTA_IN_MEMORIA_MAX = std::size_t{8} << 20;
inline constexpr std::string_view TIPO_FILE = "application/x-tarno-file+json";
// A request of this type carries no bytes: it names a Deposito in the page's process (headers
// "tarno-deposito" and "tarno-byte"). With the shell's extension in the page's process, a read
// above goes into the page's memory too, when the request says "tarno-memoria: 1": the descriptor
// then says {"via": "memoria"} and the invocation function claims an ArrayBuffer under the id.
inline constexpr std::string_view TIPO_DEPOSITO = "application/x-tarno-deposito";

// Any thread. 128 random bits as 32 lower-case hexadecimal digits.
std::string id_casuale();

class Canale {
 public:
  Canale(Servizi& servizi, Lavoratori& lavoratori, Ammissione ammissione)
      : servizi_(servizi), lavoratori_(lavoratori), ammissione_(std::move(ammissione)) {}

  // UI thread. Admission is decided before the body is read or anything runs; a refused call
  // changes nothing. Synchronous commands run on the UI thread, asynchronous ones on the pool;
  // deferred ones start on the UI thread and answer later, from wherever their work ends.
  void ricevi(std::shared_ptr<piattaforma::RichiestaComando> richiesta);

 private:
  // Any thread: answers `esito`; a ScritturaDaPagina goes to the queue below first.
  void rispondi(const std::shared_ptr<piattaforma::RichiestaComando>& richiesta, Esito esito);
  // UI thread. Writes of deposits, one at a time in arrival order (two writes of one entry
  // share a temporary file): each from its start to its command's answer.
  void accoda_scrittura(std::shared_ptr<piattaforma::RichiestaComando> richiesta, ScritturaDaPagina s);
  void prossima_scrittura();
  std::deque<std::function<void()>> scritture_;  // UI thread
  bool scrivendo_ = false;                       // UI thread

  Servizi& servizi_;
  Lavoratori& lavoratori_;
  Ammissione ammissione_;
};

}  // namespace tarno::shell
