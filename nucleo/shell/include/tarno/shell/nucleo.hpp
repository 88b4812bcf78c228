// The portable core of the shell: the set-up step, the window's handlers, the command channel.
#pragma once

#include <memory>

#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/shell/canale.hpp"
#include "tarno/shell/lavoratori.hpp"
#include "tarno/shell/limite_browser.hpp"
#include "tarno/shell/menu.hpp"
#include "tarno/shell/servizi.hpp"

namespace tarno::shell {

// Every member runs on the UI thread (the backend calls them from its event loop).
class NucleoShell final : public piattaforma::Nucleo {
 public:
  explicit NucleoShell(Indirizzi indirizzi) : indirizzi_(std::move(indirizzi)) {}

  std::expected<void, std::string> preparazione(piattaforma::Piattaforma& p,
                                                std::vector<std::string> argomenti) override;
  void seconda_istanza(std::vector<std::string> argomenti, std::filesystem::path cartella) override;
  void comando(std::shared_ptr<piattaforma::RichiestaComando> richiesta) override;
  std::optional<piattaforma::Risposta> risorsa(const std::string& percorso) override;
  bool navigazione(const std::string& indirizzo, Cornice cornice, bool gesto) override;
  bool documento_principale(const std::string& indirizzo) override;
  void nuova_finestra(const std::string& indirizzo, bool gesto) override;
  bool documento_insediato(const std::string& indirizzo) override;
  void caricamento_fallito(const std::string& indirizzo) override;
  void salva_stato_finestra() override;
  // Ends the pools (their queued tasks run first), the update checks, the watcher and the
  // recent-files writer while the platform still exists; every handler is a no-op afterwards.
  void fine() override;

 private:
  Indirizzi indirizzi_;
  std::string host_risorse_;  // the backend's asset host for the rules, from the set-up step on
  bool pagina_avvio_ = false;  // the window's document is the startup page
  LimiteBrowser limite_browser_;  // hand-overs to the browser without a user gesture
  bool preparato_ = false;  // the set-up step succeeded: the window state may be saved
  std::unique_ptr<Servizi> servizi_;  // from the set-up step on
  std::unique_ptr<Canale> canale_;
  std::unique_ptr<GestoreMenu> menu_;  // from the set-up step's place 3 on
  std::unique_ptr<Lavoratori> lavoratori_;  // after the channel: its threads end before the rest goes
  std::unique_ptr<Lavoratori> in_ordine_;   // the channel's ordered work, one thread; likewise
};

// The process entry: settings checked, language detected, backend run. Returns the exit status.
int avvia(int argc, char** argv);

}  // namespace tarno::shell
