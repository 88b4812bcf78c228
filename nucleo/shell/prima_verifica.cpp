#include "tarno/shell/prima_verifica.hpp"

#include <mutex>

#include "tarno/sincro/condizione.hpp"

namespace tarno::shell {

struct PrimaVerifica::Stato {
  std::mutex blocco;
  sincro::Condizione fatto;
  bool avviata = false;  // everything below guarded by blocco
  bool presa = false;
  std::optional<bool> esito;
};

PrimaVerifica::PrimaVerifica() : stato_(std::make_shared<Stato>()) {}

void PrimaVerifica::avvia(Lavoratori& pool, std::function<bool()> verifica) {
  {
    std::lock_guard b(stato_->blocco);
    if (stato_->avviata) return;
    stato_->avviata = true;
  }
  pool.invia([stato = stato_, verifica = std::move(verifica)] {
    bool sano = false;
    try {
      sano = verifica();
    } catch (...) {
      // a check that could not run is an absent connection, as the page's own would be
    }
    std::lock_guard b(stato->blocco);
    stato->esito = sano;
    stato->fatto.avvisa_tutti();
  });
}

std::optional<bool> PrimaVerifica::prendi() {
  std::unique_lock b(stato_->blocco);
  if (!stato_->avviata || stato_->presa) return std::nullopt;
  stato_->presa = true;
  stato_->fatto.attendi(b, [this] { return stato_->esito.has_value(); });
  return stato_->esito;
}

}  // namespace tarno::shell
