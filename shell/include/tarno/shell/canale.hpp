// The command channel: admission, argument decoding, dispatch and the single answer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/shell/comandi.hpp"
#include "tarno/shell/configurazione.hpp"
#include "tarno/shell/lavoratori.hpp"

namespace tarno::shell {

class Servizi;

// The channel's values shared with the page are in tarno::protocollo (protocollo/protocollo.txt).
//
// One engine reply of hundreds of MiB slows down far more than linearly, and a File or
// ArrayBuffer the page builds from received bytes is copied again by the engine. So a file the
// page asks for (a model, a cache entry) larger than protocollo::RISPOSTA_IN_MEMORIA_MAX is not
// read by the shell at all: the command answers a descriptor {id, byte, buffer} of type
// protocollo::TIPO_FILE, the window's page receives the file under that id as a disk-backed File
// (Finestra::porgi_file), and the invocation function answers with that File, or with its bytes
// read into an ArrayBuffer when `buffer`. For the page it stays one call with one answer.
// A request of type protocollo::TIPO_DEPOSITO carries no bytes: it names a Deposito in the page's
// process (headers INTESTAZIONE_DEPOSITO and INTESTAZIONE_BYTE). With the shell's extension in the
// page's process, a read above goes into the page's memory too, when the request says
// INTESTAZIONE_MEMORIA "1": the descriptor then says {"via": VIA_MEMORIA} and the invocation
// function claims an ArrayBuffer under the id (for a model, beside the File, whose first read it
// answers). A request that named a deposit and was answered without writing it has the page's
// process drop it (Finestra::lascia_deposito).

// protocollo::INTESTAZIONE_INVOCAZIONE is the header with which the shell's own invocation
// function signs every command it sends. Its value is a secret of the run (casuale::id_casuale()), written
// into the function's closure when it is injected: page scripts, frames and workers never see
// it. The engine crashes the process when the shell reads a request body that holds a Blob, and
// the shell cannot tell such a body from its headers; the invocation function never sends one,
// so only its calls are ever read.

class Canale {
 public:
  // `in_ordine`: one thread, for deferred commands' work that must land in arrival order
  // (Seguito::in_ordine). Both pools must end before the channel goes.
  Canale(Servizi& servizi, Lavoratori& lavoratori, Lavoratori& in_ordine, Ammissione ammissione, std::string segreto)
      : servizi_(servizi),
        lavoratori_(lavoratori),
        in_ordine_(in_ordine),
        ammissione_(std::move(ammissione)),
        segreto_(std::move(segreto)) {}

  // UI thread. Admission is decided before the body is read or anything runs; a refused call
  // changes nothing. A call admitted by the table but not signed with `segreto` (made by page
  // script other than the invocation function) is refused the same way, its body never read.
  // A raw body announced larger than piattaforma::CORPO_MAX is not read either: the command gets
  // CorpoNonTenuto and answers by its own checks.
  // Synchronous commands run on the UI thread, asynchronous ones on the pool; deferred ones
  // start on the UI thread and answer later, from wherever their work ends.
  void ricevi(std::shared_ptr<piattaforma::RichiestaComando> richiesta);

 private:
  // UI thread: runs an admitted invocation with its decoded body where `comando` runs.
  void esegui(const std::shared_ptr<piattaforma::RichiestaComando>& richiesta, const Comando& comando,
              Invocazione inv);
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
  Lavoratori& in_ordine_;
  Ammissione ammissione_;
  const std::string segreto_;  // immutable; never logged nor answered
};

}  // namespace tarno::shell
