#include "tarno/shell/nucleo.hpp"

#include "tarno/casuale/casuale.hpp"
#include "tarno/connessione/connessione.hpp"
#include "tarno/impostazioni.hpp"
#include "tarno/piattaforma/thread_ui.hpp"
#include "tarno/regole/regole.hpp"
#include "tarno/shell/configurazione.hpp"
#include "tarno/shell/stato_finestra.hpp"
#include "tarno/url/url.hpp"

namespace tarno::shell {

namespace {

// One decision of the window applied: the hand-over to the browser (a hand-over no user gesture
// started only within the limit), and whether the navigation may proceed.
bool applica(LimiteBrowser& limite, Servizi* servizi, const regole::Decisione& d) {
  if (d.nel_browser && servizi && limite.ammetti(!d.senza_gesto, LimiteBrowser::Orologio::now()))
    servizi->piattaforma.apri_nel_browser(*d.nel_browser);
  return d.procedi;
}

// The build's rules with the backend's asset host.
regole::Impostazioni regole_con(std::string_view host_risorse) {
  auto imp = regole::impostazioni_build();
  imp.host_risorse = host_risorse;
  return imp;
}

// Told to the startup page when the viewer it asked for could not be loaded: the page shows its
// absent view, as for a failed check. Any other page gets nothing.
constexpr std::string_view SCRIPT_VISORE_NON_CARICATO =
    "window.dispatchEvent(new Event('tarno-visore-non-caricato'))";

// The startup page is served under the asset scheme, or under https at the backend's asset host
// where its engine serves the packaged pages there.
bool pagina_avvio(const std::string& indirizzo, std::string_view host_risorse) {
  const auto u = url::analizza(indirizzo);
  if (!u) return false;
  if (u->scheme() == regole::SCHEMA_RISORSE && u->host() == "localhost") return true;
  return !host_risorse.empty() && u->scheme() == "https" && u->host() == host_risorse && !u->port();
}

}  // namespace

std::expected<void, std::string> NucleoShell::preparazione(piattaforma::Piattaforma& p,
                                                           std::vector<std::string> argomenti) {
  piattaforma::solo_thread_ui();
  // Detected once, from the user's first preferred language, and never changed.
  const LinguaApp lingua = lingua_da_nome(p.lingua_preferita());
  host_risorse_ = std::string(p.host_risorse());
  servizi_ = std::make_unique<Servizi>(p, indirizzi_, lingua);
  lavoratori_ = std::make_unique<Lavoratori>(2);
  in_ordine_ = std::make_unique<Lavoratori>(1, 1);
  // The startup page's first question, asked now: its answer is under way while the window and
  // the page's process start.
  servizi_->prima_verifica.avvia(*lavoratori_, [s = servizi_.get()] {
    return connessione::controlla_salute(s->indirizzi.salute, s->opzioni_connessione).has_value();
  });
  const std::string segreto = casuale::id_casuale();  // signs the invocation function's calls, this run only
  canale_ = std::make_unique<Canale>(*servizi_, *lavoratori_, *in_ordine_, Ammissione{indirizzi_.origine, host_risorse_.empty() ? std::string(protocollo::ORIGINE_RISORSE) : "https://" + host_risorse_},
      segreto);

  // 1. The recent-files list was loaded by Servizi above.
  // 2. First start: no window state saved by an earlier run (a file that holds no JSON object
  // counts as none).
  const auto stato_salvato = carica_stato_finestra(servizi_->cartella_configurazione);
  const bool primo_avvio = !stato_salvato;
  // 3. The native menu, its recent-files submenu recorded and filled.
  menu_ = std::make_unique<GestoreMenu>(*servizi_);
  if (auto esito = menu_->costruisci(); !esito) return std::unexpected(esito.error());
  // 4. The main window, hidden until its first page-load event.
  piattaforma::ImpostazioniFinestra f;
  f.etichetta = std::string(ETICHETTA_PRINCIPALE);
  f.titolo = std::string(impostazioni::NOME_PRODOTTO);
  f.larghezza = 1400;
  f.altezza = 900;
  f.larghezza_min = 800;
  f.altezza_min = 560;
  f.indirizzo_iniziale = host_risorse_.empty() ? std::string(protocollo::INDIRIZZO_AVVIO)
                                               : "https://" + host_risorse_ + std::string(protocollo::PERCORSO_AVVIO);
  f.script_avvio = script_avvio();
  f.segreto_invocazione = segreto;
  if (stato_salvato) {
    const auto schermi = p.schermi();
    f.stato = sullo_schermo(*stato_salvato, schermi, {f.larghezza, f.altezza, f.larghezza_min, f.altezza_min});
  }
  auto finestra = p.crea_finestra(f);
  if (!finestra) return std::unexpected(finestra.error());
  // 5.
  if (primo_avvio) (*finestra)->massimizza();
  // 6. The program's own arguments become pending files; a relative one names a file of the
  // folder the program was started in.
  std::error_code senza_cartella;
  auto cartella = std::filesystem::current_path(senza_cartella);
  servizi_->intake.argomenti_di_avvio(argomenti, senza_cartella ? std::nullopt : std::optional(std::move(cartella)));
  // 7. The background update check: it waits on a thread of its own, then checks silently.
  servizi_->aggiornamenti.avvia_all_avvio(testi_aggiornamenti(lingua));
  // The user's check, from the menu's "aggiornamenti" item.
  menu_->controlla_aggiornamenti = [this](LinguaApp l) { servizi_->aggiornamenti.avvia_dal_menu(testi_aggiornamenti(l)); };
  // 8. One background pass over the model cache.
  files::avvia_manutenzione(servizi_->cartella_cache);
  preparato_ = true;
  return {};
}

void NucleoShell::salva_stato_finestra() {
  piattaforma::solo_thread_ui();
  if (!preparato_ || !servizi_->cartella_configurazione) return;
  auto* finestra = servizi_->piattaforma.finestra(ETICHETTA_PRINCIPALE);
  if (!finestra) return;
  // A failure has no one to tell: the next start uses the previous state or the defaults.
  (void)shell::salva_stato_finestra(*servizi_->cartella_configurazione, finestra->stato());
}

void NucleoShell::seconda_istanza(std::vector<std::string> argomenti, std::filesystem::path cartella) {
  piattaforma::solo_thread_ui();
  if (servizi_) servizi_->intake.seconda_istanza(argomenti, cartella);
}

void NucleoShell::comando(std::shared_ptr<piattaforma::RichiestaComando> richiesta) {
  piattaforma::solo_thread_ui();
  if (canale_) canale_->ricevi(std::move(richiesta));
}

std::optional<piattaforma::Risposta> NucleoShell::risorsa(const std::string& percorso) {
  piattaforma::solo_thread_ui();
  return risposta_risorsa(percorso);
}

bool NucleoShell::navigazione(const std::string& indirizzo, Cornice cornice, bool gesto) {
  piattaforma::solo_thread_ui();
  const auto c = cornice == Cornice::Principale   ? regole::Cornice::Principale
                 : cornice == Cornice::Secondaria ? regole::Cornice::Secondaria
                                                  : regole::Cornice::Ignota;
  return applica(limite_browser_, servizi_.get(), regole::decidi({regole::Momento::Navigazione, indirizzo, c, gesto}, regole_con(host_risorse_)));
}

bool NucleoShell::documento_principale(const std::string& indirizzo) {
  piattaforma::solo_thread_ui();
  return applica(limite_browser_, servizi_.get(), regole::decidi({regole::Momento::Risposta, indirizzo}, regole_con(host_risorse_)));
}

bool NucleoShell::documento_insediato(const std::string& indirizzo) {
  piattaforma::solo_thread_ui();
  const bool insediato = applica(limite_browser_, servizi_.get(),
                                 regole::decidi({regole::Momento::Documento, indirizzo}, regole_con(host_risorse_)));
  if (insediato) pagina_avvio_ = pagina_avvio(indirizzo, host_risorse_);
  return insediato;
}

void NucleoShell::caricamento_fallito(const std::string&) {
  piattaforma::solo_thread_ui();
  // The startup page took apri_viewer's answer as the navigation's start; the navigation's end
  // is told here, so that the user is not left waiting on it.
  if (!servizi_ || !pagina_avvio_) return;
  if (auto* finestra = servizi_->piattaforma.finestra(ETICHETTA_PRINCIPALE))
    finestra->valuta_script(std::string(SCRIPT_VISORE_NON_CARICATO));
}

void NucleoShell::fine() {
  piattaforma::solo_thread_ui();
  // In the destructor's order: the pools drain their queues while everything their tasks use,
  // the platform included, still exists; then the channel, the menu, and the managed objects
  // (the update checks are stopped and joined, the watcher's thread ends, the recent-files
  // writer finishes its last save).
  preparato_ = false;
  in_ordine_.reset();
  lavoratori_.reset();
  menu_.reset();
  canale_.reset();
  servizi_.reset();
}

void NucleoShell::nuova_finestra(const std::string& indirizzo, bool gesto) {
  piattaforma::solo_thread_ui();
  applica(limite_browser_, servizi_.get(), regole::decidi({regole::Momento::NuovaFinestra, indirizzo, regole::Cornice::Ignota, gesto},
                         regole_con(host_risorse_)));
}

}  // namespace tarno::shell
