// The command channel: admission, argument decoding, dispatch and the single answer.
#pragma once

#include <memory>

#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/shell/configurazione.hpp"
#include "tarno/shell/lavoratori.hpp"

namespace tarno::shell {

class Servizi;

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
};

}  // namespace tarno::shell
