#include "tarno/updates/aggiorna.hpp"

#include <cstdio>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>


namespace tarno::updates {
namespace {

// A failure is shown to the user only as the text `fallito`; its cause goes to the diagnostic output.
void annota(const Guasto& g) {
  std::fprintf(stderr, "aggiornamento non riuscito: %s\n", g.dettaglio.c_str());
}

}  // namespace

Aggiornamenti::Aggiornamenti(piattaforma::Piattaforma& piattaforma, Collegamenti collegamenti,
                             std::chrono::milliseconds attesa_avvio)
    : piattaforma_(piattaforma), collegamenti_(std::move(collegamenti)), attesa_avvio_(attesa_avvio) {}

Aggiornamenti::~Aggiornamenti() {
  std::list<Controllo> controlli;
  {
    std::lock_guard b(blocco_);
    controlli.swap(controlli_);
  }
  for (auto& c : controlli) c.filo.request_stop();
  controlli.clear();  // joins
}

void Aggiornamenti::avvia_all_avvio(Testi testi) { avvia(std::move(testi), false, attesa_avvio_); }

void Aggiornamenti::avvia_dal_menu(Testi testi) { avvia(std::move(testi), true, std::chrono::milliseconds(0)); }

void Aggiornamenti::avvia(Testi testi, bool manuale, std::chrono::milliseconds attesa) {
  std::lock_guard b(blocco_);
  // The threads of checks that have ended are joined here (at once: they have ended).
  controlli_.remove_if([](const Controllo& c) { return c.finito->load(); });
  auto finito = std::make_shared<std::atomic<bool>>(false);
  controlli_.push_back(Controllo{
      finito, std::jthread([this, testi = std::move(testi), manuale, attesa, finito](std::stop_token fermo) {
        if (attesa.count() > 0) {
          std::mutex m;
          sincro::Condizione cv;
          std::unique_lock l(m);
          cv.attendi_per(l, fermo, attesa, [] { return false; });
        }
        if (!fermo.stop_requested()) controlla_aggiornamenti(testi, manuale, fermo);
        finito->store(true);
      })});
}

void Aggiornamenti::controlla_aggiornamenti(const Testi& testi, bool manuale, std::stop_token fermo) {
  auto imp = collegamenti_.impostazioni();
  imp.limiti_manifesto.fermo = fermo;
  imp.limiti_pacchetto.fermo = fermo;
  imp.titolo = testi.titolo;
  imp.testo_fallito = testi.fallito;
  const std::string in_uso = imp.versione;

  // 1-3. The updater and its answer. What a kill left of an earlier download or install goes
  // first, unless an install of this run is under way.
  auto aggiornatore = Aggiornatore::crea(std::move(imp));
  if (aggiornatore) {
    std::lock_guard b(installazione_);
    if (!installa_ora_) aggiornatore->pulisci();
  }
  std::expected<std::optional<Offerta>, Guasto> offerta =
      aggiornatore ? aggiornatore->controlla()
                   : std::expected<std::optional<Offerta>, Guasto>(std::unexpected(aggiornatore.error()));
  if (fermo.stop_requested()) return;
  if (!offerta) {
    annota(offerta.error());
    if (manuale) piattaforma_.messaggio_informativo(testi.titolo, testi.fallito);
    return;
  }
  if (!*offerta) {
    if (manuale) piattaforma_.messaggio_informativo(testi.titolo, testi.ultima_versione(in_uso));
    return;
  }
  // A system-wide install is the software manager's: the user hears of the version, and nothing
  // is downloaded or written.
  if (aggiornatore->aggiornato_dal_sistema()) {
    piattaforma_.messaggio_informativo(testi.titolo, testi.dal_sistema((*offerta)->versione.testo()));
    return;
  }
  // 4-5. The question; declined, nothing is kept.
  if (!chiedi(testi, (*offerta)->versione, fermo)) return;

  installa(testi, *aggiornatore, **offerta, fermo);
}

void Aggiornamenti::installa(const Testi& testi, const Aggiornatore& aggiornatore, const Offerta& offerta,
                             std::stop_token fermo) {
  {
    std::unique_lock b(installazione_);
    if (installa_ora_) {
      // Joined: the running install shows its own outcome.
      installazione_finita_.attendi(b, fermo, [&] { return !installa_ora_; });
      return;
    }
    if (installata_ && *installata_ >= offerta.versione) return;
    installa_ora_ = true;
  }
  // 6-7. Download, verification, install: a failure is shown whoever started the check.
  const auto installata = aggiornatore.scarica_e_installa(offerta);
  {
    std::lock_guard b(installazione_);
    installa_ora_ = false;
    if (installata) installata_ = offerta.versione;
  }
  installazione_finita_.avvisa_tutti();
  if (!installata) {
    annota(installata.error());
    if (!fermo.stop_requested()) piattaforma_.messaggio_informativo(testi.titolo, testi.fallito);
    return;
  }
  if (fermo.stop_requested()) return;  // the program is ending: the new version starts next time

  // 8. The new version takes this instance's place.
  piattaforma_.sul_thread_ui([&p = piattaforma_, argomenti = collegamenti_.argomenti_riavvio,
                              eseguibile = installata->eseguibile, propri = installata->argomenti,
                              titolo = testi.titolo, fallito = testi.fallito]() mutable {
    if (argomenti) std::ranges::move(argomenti(), std::back_inserter(propri));
    if (!p.riavvia(eseguibile, std::move(propri))) p.messaggio_informativo(titolo, fallito);
  });
}

bool Aggiornamenti::chiedi(const Testi& testi, const Versione& offerta, std::stop_token fermo) {
  struct Attesa {
    std::mutex m;
    sincro::Condizione cv;
    std::optional<bool> risposta;
  };
  auto attesa = std::make_shared<Attesa>();
  piattaforma_.chiedi_conferma(
      testi.titolo, testi.nuova_versione(offerta.testo()), testi.installa, testi.piu_tardi, [attesa](bool si) {
        std::lock_guard b(attesa->m);
        attesa->risposta = si;
        attesa->cv.avvisa_tutti();
      });
  std::unique_lock b(attesa->m);
  attesa->cv.attendi(b, fermo, [&] { return attesa->risposta.has_value(); });
  return attesa->risposta.value_or(false);
}

}  // namespace tarno::updates
