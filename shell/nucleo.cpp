#include "tarno/shell/nucleo.hpp"

#include <cstdio>

#include "tarno/connessione/connessione.hpp"
#include "tarno/impostazioni.hpp"
#include "tarno/regole/regole.hpp"
#include "tarno/shell/configurazione.hpp"
#include "tarno/url/url.hpp"

namespace tarno::shell {

namespace {

constexpr int STATO_AVVIO_FALLITO = 101;

std::expected<Indirizzi, std::string> calcola_indirizzi(const regole::Impostazioni& imp) {
  auto base = regole::base_visore(imp);
  if (!base) return std::unexpected(std::string(regole::testo(base.error())));
  auto visore = regole::indirizzo_visore(imp);
  if (!visore) return std::unexpected(std::string(regole::testo(visore.error())));
  auto salute = regole::indirizzo_salute(imp);
  if (!salute) return std::unexpected(std::string(regole::testo(salute.error())));
  return Indirizzi{visore->href(), salute->href(), base->origine(),
                   std::string(base->host().value_or(""))};
}

}  // namespace

std::expected<void, std::string> NucleoShell::preparazione(piattaforma::Piattaforma& p,
                                                           std::vector<std::string> argomenti) {
  // Detected once, from the user's first preferred language, and never changed.
  const LinguaApp lingua = lingua_da_nome(p.lingua_preferita());
  servizi_ = std::make_unique<Servizi>(p, indirizzi_, lingua);
  lavoratori_ = std::make_unique<Lavoratori>(2);
  canale_ = std::make_unique<Canale>(*servizi_, *lavoratori_, Ammissione{indirizzi_.origine});

  // 1. The recent-files list was loaded by Servizi above.
  // 2. First start: no window state saved by an earlier run.
  const bool primo_avvio = !p.stato_finestra_salvato();
  // 3. The native menu is built here (and its recent-files submenu recorded) once it exists.
  // 4. The main window, hidden until its first page-load event.
  piattaforma::ImpostazioniFinestra f;
  f.etichetta = std::string(ETICHETTA_PRINCIPALE);
  f.titolo = std::string(impostazioni::NOME_PRODOTTO);
  f.larghezza = 1400;
  f.altezza = 900;
  f.larghezza_min = 800;
  f.altezza_min = 560;
  f.indirizzo_iniziale = std::string(INDIRIZZO_INIZIALE);
  f.script_avvio = script_avvio();
  auto finestra = p.crea_finestra(f);
  if (!finestra) return std::unexpected(finestra.error());
  // 5.
  if (primo_avvio) (*finestra)->massimizza();
  // 6. The program's own arguments become pending files.
  servizi_->intake.argomenti_di_avvio(argomenti);
  // 7. The background update check: it waits on a thread of its own, then checks silently.
  servizi_->aggiornamenti.avvia_all_avvio(lingua);
  // 8. One background pass over the model cache.
  files::avvia_manutenzione(servizi_->cartella_cache);
  return {};
}

void NucleoShell::seconda_istanza(std::vector<std::string> argomenti, std::filesystem::path cartella) {
  if (servizi_) servizi_->intake.seconda_istanza(argomenti, cartella);
}

void NucleoShell::comando(std::shared_ptr<piattaforma::RichiestaComando> richiesta) {
  if (canale_) canale_->ricevi(std::move(richiesta));
}

std::optional<piattaforma::Risposta> NucleoShell::risorsa(const std::string& percorso) {
  return risposta_risorsa(percorso);
}

// Sub-frames are the page's own matter (what it embeds); the rules decide what the window's
// top-level document may be. When the engine cannot tell the frame at navigation time, a
// navigation the user started is decided at once (a click on a link), and any other one is
// let through to its response, where the top-level document is known exactly.
bool NucleoShell::navigazione(const std::string& indirizzo, Cornice cornice, bool gesto) {
  auto u = url::analizza(indirizzo);
  const auto classe = u ? regole::classifica(*u, regole::impostazioni_build()) : regole::Navigazione::Bloccata;
  if (classe == regole::Navigazione::Interna) return true;
  if (cornice == Cornice::Secondaria) return true;
  if (cornice == Cornice::Ignota && !gesto) return true;
  if (classe == regole::Navigazione::NelBrowser && servizi_) servizi_->piattaforma.apri_nel_browser(u->href());
  return false;
}

bool NucleoShell::documento_principale(const std::string& indirizzo) {
  auto u = url::analizza(indirizzo);
  const auto classe = u ? regole::classifica(*u, regole::impostazioni_build()) : regole::Navigazione::Bloccata;
  if (classe == regole::Navigazione::Interna) return true;
  if (classe == regole::Navigazione::NelBrowser && servizi_) servizi_->piattaforma.apri_nel_browser(u->href());
  return false;
}

void NucleoShell::nuova_finestra(const std::string& indirizzo) {
  auto u = url::analizza(indirizzo);
  if (!u || !servizi_) return;
  const auto imp = regole::impostazioni_build();
  if (regole::nel_visore(*u, imp) || regole::sito_consentito(*u, imp))
    servizi_->piattaforma.apri_nel_browser(u->href());
}

int avvia(int argc, char** argv) {
  auto indirizzi = calcola_indirizzi(regole::impostazioni_build());
  if (!indirizzi) {
    std::fprintf(stderr, "avvio di Tarno 3D Viewer non riuscito: %s\n", indirizzi.error().c_str());
    return STATO_AVVIO_FALLITO;
  }
  connessione::AmbienteCurl curl;  // before any thread may use the HTTP client
  piattaforma::ImpostazioniApplicazione app;
  app.identificatore = std::string(impostazioni::IDENTIFICATORE);
  app.nome = std::string(impostazioni::NOME_PRODOTTO);
  app.host_visore = indirizzi->host;
  app.origine_visore = indirizzi->origine;
  app.ca_prova = std::string(impostazioni::CA_PROVA);
  NucleoShell nucleo(std::move(*indirizzi));
  return piattaforma::esegui(nucleo, app, argc, argv);
}

}  // namespace tarno::shell
