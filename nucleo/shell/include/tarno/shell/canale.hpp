// The command channel: admission, argument decoding, dispatch and the single answer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarno/casuale/casuale.hpp"
#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/shell/comandi.hpp"
#include "tarno/shell/configurazione.hpp"
#include "tarno/shell/lavoratori.hpp"
#include "tarno/trasporto/trasporto.hpp"

namespace tarno::shell {

class Servizi;

// The channel's values shared with the page are in tarno::protocollo (protocollo/protocollo.txt).
//
// Model bytes take one road, the module tarno_trasporto: a command that puts a file in the page
// answers the open file (FileSuDisco) and the module chooses how it gets there (the answer's body
// up to protocollo::RISPOSTA_IN_MEMORIA_MAX, else the page's memory or a disk-backed File under a
// descriptor {id, byte, buffer[, via, errore]} of type protocollo::TIPO_FILE); a command that
// writes the page's bytes answers a Scrittura and the module prepares, fills and completes it in
// the one ordered queue, the answer following its outcome. A request of type
// protocollo::TIPO_DEPOSITO carries no bytes: it names a Deposito in the page's process (headers
// INTESTAZIONE_DEPOSITO, INTESTAZIONE_BYTE and INTESTAZIONE_INIZIO), only for the commands the
// page protocol lists (COMANDI_CON_DEPOSITO); one answered without writing it has the page's
// process drop it at once.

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
        segreto_(std::move(segreto)),
        trasporto_(servizi_piattaforma(servizi), [&in_ordine](std::function<void()> f) { in_ordine.invia(std::move(f)); },
                   &casuale::id_casuale) {}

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
  // Any thread: answers `esito`; a Scrittura goes to the module of model bytes first, and the
  // answer follows its outcome.
  void rispondi(const std::shared_ptr<piattaforma::RichiestaComando>& richiesta, Esito esito);
  static piattaforma::Piattaforma& servizi_piattaforma(Servizi& servizi);

  Servizi& servizi_;
  Lavoratori& lavoratori_;
  Lavoratori& in_ordine_;
  Ammissione ammissione_;
  const std::string segreto_;  // immutable; never logged nor answered
  trasporto::Trasporto trasporto_;  // model bytes: file → page, page → file; after what it uses
};

}  // namespace tarno::shell
