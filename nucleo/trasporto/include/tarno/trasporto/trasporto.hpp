// The one road of model bytes between files and the page. Commands see two operations:
//   file → page (verso_pagina): a model or a cache record the command opened reaches the page;
//   page → file (verso_file): a target the command prepares is filled from the page's bytes.
// The module chooses the road and keeps the one ordered queue of writes; the platform offers it
// primitive transfers only (piattaforma::Finestra), which never name a command.
//
// file → page, for a file opened once here (apri_da_leggere):
//   - up to protocollo::RISPOSTA_IN_MEMORIA_MAX bytes: read from that open file into the answer's
//     body (TIPO_GREZZO);
//   - larger, when the calling document and its process take bytes into memory: the open file goes
//     to the page's process, which reads it into the page's memory (and a model also reaches the
//     page as its disk-backed File, whose first read those bytes answer);
//   - otherwise the disk-backed hand-over: a File the engine reads from disk.
// page → file, for bytes held here (the request's body) or deposited in the page's process (a
// Deposito, named by the request): every write goes check (the command) → prepare (the command's
// Preparazione: the target created and open) → fill (here, or by the page's process, into that
// same open file) → complete (the command's: flush, rename, ...), one write at a time in the
// order the commands asked for them. A deposit whose command answered without writing it is
// released at once (lascia).
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "tarno/sistema/file.hpp"
#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/protocollo.hpp"

namespace tarno::trasporto {

using Byte = std::vector<std::uint8_t>;

// Whether the page protocol lists `comando` among the commands whose raw body may be a Deposito
// (protocollo::COMANDI_CON_DEPOSITO: names, each followed by one space). Pure.
constexpr bool prende_deposito(std::string_view comando) {
  std::string_view elenco = protocollo::COMANDI_CON_DEPOSITO;
  while (!elenco.empty()) {
    const auto spazio = elenco.find(' ');
    if (!comando.empty() && elenco.substr(0, spazio) == comando) return true;
    elenco.remove_prefix(spazio == std::string_view::npos ? elenco.size() : spazio + 1);
  }
  return false;
}

// Raw bytes the page left in its own process: the invocation function deposited them with the
// shell's extension there and the request names the deposit. They never come into the shell's
// process: verso_file has them written where the command wants them.
struct Deposito {
  std::string id;          // 32 lower-case hex digits
  std::uint64_t byte = 0;  // their count, as the invocation function gave it
  // Their first min(byte, protocollo::INIZIO_DEPOSITO_MAX) bytes, as the invocation function
  // gave them: what a command judges before it asks anything; the page may still change the
  // bytes until they are written, so a command checks what was written again.
  Byte inizio;
};

// ---- file → page ----

// A file opened once for reading, checked on the open file itself: a regular file of `byte`
// bytes. Everything that reaches the page comes from this open file. Move-only.
struct FileDaLeggere {
  sistema::FileAperto file;
  std::uint64_t byte = 0;
  std::filesystem::path percorso;  // the name it was opened by (the page's File carries it)
};
enum class ErroreApertura { NonLeggibile, TroppoGrande };
// Any thread. Opens `percorso` (links followed) without ever blocking: a FIFO or device put in
// its place is refused, never waited on. NonLeggibile when it does not open or is not a regular
// file; TroppoGrande when it holds more than `massimo` bytes.
std::expected<FileDaLeggere, ErroreApertura> apri_da_leggere(const std::filesystem::path& percorso,
                                                             std::uint64_t massimo);
// Any thread. Exactly the file's `byte` bytes from its start, through the open file; a file cut
// short meanwhile fails. Blocks on the disk.
std::expected<Byte, std::error_code> leggi_tutto(const FileDaLeggere& file);

// What a command answers to put an open file in the page.
struct VersoPagina {
  FileDaLeggere file;
  bool come_buffer = false;  // the page's answer is the bytes (ArrayBuffer), not a File
  std::string errore = std::string(protocollo::ERRORE_NON_LEGGIBILE);  // when it cannot reach the page
  // The command's effects, run once on the UI thread when the page holds the file (read into the
  // answer, taken by the engine, and on the page's-memory road read there whole); never when a
  // part fails. Empty: none.
  std::function<void()> al_ritiro;
};

// The answer's body that carries it: the bytes (TIPO_GREZZO), or the hand-over's descriptor
// (TIPO_FILE, JSON text).
struct Consegnata {
  std::string_view tipo;
  Byte corpo;
};

// ---- page → file ----

// A target the command prepared: open for writing from its creation (never reopened by name),
// and how the command completes it once filled (`riempito`: every byte went in). `completa` runs
// on the module's writing thread and must leave no temporary file behind on failure; its error
// is the command's text.
struct Preparato {
  sistema::FileAperto file;
  std::function<std::expected<void, std::string>(sistema::FileAperto& file, bool riempito)> completa;
};
// Runs on the module's writing thread, in the order the writes were asked for; its error is the
// command's text.
using Preparazione = std::function<std::expected<Preparato, std::string>()>;

struct VersoFile {
  std::variant<std::shared_ptr<const Byte>, Deposito> byte;
  Preparazione prepara;
};

class Trasporto {
 public:
  using Esecutore = std::function<void(std::function<void()>)>;
  // `in_ordine` runs tasks one at a time in order of submission, on a thread that may block on
  // the disk; it and `piattaforma` must outlive this object's last write. `nuovo_id` (any thread)
  // gives a fresh unguessable id of 32 lower-case hex digits for each hand-over.
  Trasporto(piattaforma::Piattaforma& piattaforma, Esecutore in_ordine, std::function<std::string()> nuovo_id)
      : piattaforma_(piattaforma), in_ordine_(std::move(in_ordine)), nuovo_id_(std::move(nuovo_id)) {}
  Trasporto(const Trasporto&) = delete;
  Trasporto& operator=(const Trasporto&) = delete;

  // UI thread. The road for `v`, to the window labelled `finestra`; `pagina_con_memoria`: the
  // calling document said that it takes bytes into its memory. The error is v.errore.
  std::expected<Consegnata, std::string> verso_pagina(VersoPagina v, const std::string& finestra,
                                                      bool pagina_con_memoria);

  // Any thread. Queues the write; `fatto` runs once, on the writing thread, with the outcome
  // (`completa`'s, or the first error before it).
  void verso_file(std::string finestra, VersoFile v, std::function<void(std::expected<void, std::string>)> fatto);

  // Any thread. The deposit a command answered without writing goes now.
  void lascia(std::string finestra, Deposito deposito);

 private:
  struct Scrittura {
    std::string finestra;
    VersoFile v;
    std::function<void(std::expected<void, std::string>)> fatto;
  };
  void prossima();  // any thread: starts the next write, or marks the queue idle
  void riempi(std::shared_ptr<Scrittura> s, std::shared_ptr<Preparato> p);  // writing thread
  void finita(std::shared_ptr<Scrittura> s, std::expected<void, std::string> esito);  // writing thread

  piattaforma::Piattaforma& piattaforma_;
  Esecutore in_ordine_;
  std::function<std::string()> nuovo_id_;
  std::mutex blocco_;            // guards the two below; never held while a write runs
  std::deque<Scrittura> coda_;   // writes not started, in order
  bool scrivendo_ = false;       // one write is between its start and its `fatto`
};

}  // namespace tarno::trasporto
