// The application's services the core asks of the backend, the core's side the backend calls,
// and the entry point.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarno/piattaforma/canale.hpp"
#include "tarno/piattaforma/dialoghi.hpp"
#include "tarno/piattaforma/finestra.hpp"
#include "tarno/piattaforma/menu_nativo.hpp"
#include "tarno/piattaforma/osservazione_cartella.hpp"

namespace tarno::piattaforma {

// Everything the backend does for the core: the application's services here, the dialogs and
// boxes in Dialoghi. Thread rules at each member.
class Piattaforma : public Dialoghi {
 public:
  virtual ~Piattaforma() = default;
  // Any thread. Runs `fn` on the UI thread, after everything posted before it.
  virtual void sul_thread_ui(std::function<void()> fn) = 0;
  // UI thread. Creates the one window, hidden; it shows at its first page-load event.
  virtual std::expected<Finestra*, std::string> crea_finestra(const ImpostazioniFinestra&) = 0;
  // UI thread. The window labelled `etichetta`, or null.
  virtual Finestra* finestra(std::string_view etichetta) = 0;
  // UI thread. The work areas of the connected monitors (the desktop minus panels), the
  // primary first; empty when the system cannot say.
  virtual std::vector<Rettangolo> schermi() = 0;
  // UI thread. Hands `indirizzo` to the user's default browser; the outcome is ignored.
  virtual void apri_nel_browser(const std::string& indirizzo) = 0;
  // UI thread. Adds the file to the user's recently used documents; failures are ignored.
  virtual void aggiungi_documento_recente(const std::filesystem::path& percorso) = 0;
  // Any thread. The per-user configuration folder and local cache folder of this application
  // (identifier appended), or nothing when the system cannot say.
  virtual std::optional<std::filesystem::path> cartella_configurazione() = 0;
  virtual std::optional<std::filesystem::path> cartella_cache() = 0;
  // Any thread. The user's first preferred language name ("de_CH.UTF-8", "fr-CA"), or empty.
  virtual std::string lingua_preferita() = 0;
  // Any thread. The host under which this backend's engine reports the shell's own pages as
  // http(s) addresses (lower case, a text that lives as long as the program); empty when it
  // serves them under no such host, so that the name stays any local server's.
  virtual std::string_view host_risorse() const = 0;

  // ---- Watching a folder ----
  // Any thread. Watches the folder `cartella` itself (not its sub-folders) and calls `gestore`
  // on a thread of the watch for every change of an entry in it, until the result is destroyed.
  // Fails when the folder does not exist, is not a folder or cannot be watched. A watch that
  // sees no change costs no CPU (no polling).
  virtual std::expected<std::unique_ptr<OsservazioneCartella>, std::string> osserva_cartella(
      const std::filesystem::path& cartella, GestoreCartella gestore) = 0;

  // ---- Updates: the running program, the restart ----
  // Any thread. The real path of the running executable (links resolved), or nothing.
  virtual std::optional<std::filesystem::path> eseguibile_in_uso() = 0;
  // UI thread. Puts the program at `eseguibile` in this instance's place: this instance lets go
  // of its single-instance name first, so that the new process, started with `argomenti` and the
  // same working folder and environment, becomes the single instance; then this one ends as if
  // its window had been closed. False, with this instance still running and still the single
  // instance, when the new process could not be started.
  virtual bool riavvia(const std::filesystem::path& eseguibile, std::vector<std::string> argomenti) = 0;

  // ---- Native menu, file manager, exit ----
  // UI thread, once, before the main window is created. Installs `barra` (top menus, each a
  // Sottomenu) as the application's menu bar, shown on the main window, with every item reachable
  // as the system's application actions. `al_comando` is called on the UI thread with the id of
  // each item chosen, by pointer, keyboard or accelerator. Answers the handles of the submenus
  // that carry an id, by id; fails when the bar or one of its fixed items cannot be made.
  virtual std::expected<std::map<std::string, std::shared_ptr<Sottomenu>>, std::string> imposta_menu(
      std::vector<VoceMenu> barra, std::function<void(const std::string& id)> al_comando) = 0;
  // UI thread. Shows the file at `percorso` selected in the user's file manager, or at least opens
  // the folder that holds it; returns at once and the outcome is ignored.
  virtual void mostra_nella_cartella(const std::filesystem::path& percorso) = 0;
  // UI thread. Ends the application as closing the main window does (its state is remembered):
  // the process exits with status 0.
  virtual void esci() = 0;
};

// What the backend calls in the core. Every member runs on the UI thread.
class Nucleo {
 public:
  virtual ~Nucleo() = default;
  // UI thread. Once, when the first instance starts; `argomenti` without the program's path. A
  // failure ends the process with the fatal start-up error.
  virtual std::expected<void, std::string> preparazione(Piattaforma& piattaforma,
                                                        std::vector<std::string> argomenti) = 0;
  // UI thread. A later launch: its whole argument list (program path first) and working folder.
  virtual void seconda_istanza(std::vector<std::string> argomenti,
                               std::filesystem::path cartella) = 0;
  // UI thread. One request of the command channel.
  virtual void comando(std::shared_ptr<RichiestaComando> richiesta) = 0;
  // UI thread. A request to the asset scheme: the packaged file at `percorso` ("/index.html")
  // with its headers, or nothing when there is no such file.
  virtual std::optional<Risposta> risorsa(const std::string& percorso) = 0;
  // UI thread. A navigation of the main window, before its request is sent: true lets it
  // proceed. `cornice` says whether it concerns the top-level document, when the engine can
  // tell; `gesto` whether the user's own input started it.
  enum class Cornice { Principale, Secondaria, Ignota };
  virtual bool navigazione(const std::string& indirizzo, Cornice cornice, bool gesto) = 0;
  // UI thread. The response of the top-level document, before anything of it is shown: true lets
  // it be shown. Engines that know the frame at navigation time may answer true here always.
  virtual bool documento_principale(const std::string& indirizzo) = 0;
  // UI thread. A top-level document the engine made without a response (about:blank) has just
  // replaced the previous one: false when it may not be the window's document, and the backend
  // then brings the previous document back.
  virtual bool documento_insediato(const std::string& indirizzo) = 0;
  // UI thread. A page asked for a new window (every request, with or without the user's
  // gesture); the backend never creates one.
  virtual void nuova_finestra(const std::string& indirizzo, bool gesto) = 0;
  // UI thread. The load of the top-level document `indirizzo` failed before it replaced the
  // window's document (network, TLS, a refused redirect). The backend never shows the engine's
  // error page: the previous document stays, and the core decides what its page is told.
  virtual void caricamento_fallito(const std::string& indirizzo) = 0;
  // UI thread. Saves the main window's state now. The backend calls it when the window is closed
  // and when the process is asked to end (SIGTERM); the menu's exit calls it too. Does nothing
  // before the set-up step has succeeded.
  virtual void salva_stato_finestra() = 0;
  // UI thread. The event loop has ended; the platform still exists and is destroyed right after
  // this returns. The core ends here every thread and queued task that may still call the
  // platform: once it returns, nothing of the core calls the platform again.
  virtual void fine() = 0;
};

// Plain data; any thread.
struct ImpostazioniApplicazione {
  std::string identificatore;  // reverse-domain application id
  std::string nome;            // product name
  std::string host_visore;     // the viewer's host: the only one the test certificate serves
  std::string origine_visore;  // the viewer's serialised origin: the only one the page's extension serves
  std::string ca_prova;        // empty, or a PEM trusted for host_visore only
};

// The exit status of a start that failed (the application could not be built or set up).
inline constexpr int STATO_AVVIO_FALLITO = 101;

// The thread that calls it becomes the UI thread. Runs the application until its main window
// closes and returns the process exit status (STATO_AVVIO_FALLITO when the start failed). A later
// launch hands its arguments to the running instance and returns at once. Implemented by the backend chosen in CMake.
int esegui(Nucleo& nucleo, const ImpostazioniApplicazione& impostazioni, int argc, char** argv);

}  // namespace tarno::piattaforma
