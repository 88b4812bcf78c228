// The one interface the portable core needs from the operating system and the web engine.
// A backend (piattaforma/gtk today) implements it; the core never includes a toolkit header.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tarno/piattaforma/file_aperto.hpp"

namespace tarno::piattaforma {

using Intestazioni = std::vector<std::pair<std::string, std::string>>;  // names in lower case

// What the engine tells about one request to the command channel, before its body is read.
// These facts come from the engine, never from page script: the window that owns the calling
// web view, and the calling document's origin as the engine put it in the Origin header.
struct Chiamata {
  std::string comando;            // the path after the channel's base address, not decoded
  std::string etichetta_finestra;  // "main" for the main window
  std::string metodo;             // "POST", "OPTIONS", ...
  std::optional<std::string> origine;  // absent when the engine sent no Origin
  Intestazioni intestazioni;
};

struct Risposta {
  int stato = 200;  // the HTTP status
  std::string tipo;  // Content-Type
  Intestazioni intestazioni;
  std::vector<std::uint8_t> corpo;
};

// The largest request body leggi_corpo reads: a larger one is refused before it is held. The
// largest body a command takes is a model to save or a cache entry (512 MiB). Immutable.
inline constexpr std::uint64_t CORPO_MAX = std::uint64_t{1} << 30;

// One request of the command channel; answered exactly once.
class RichiestaComando {
 public:
  virtual ~RichiestaComando() = default;
  virtual const Chiamata& chiamata() const = 0;
  // UI thread. Reads the whole body and calls `poi` on the UI thread with it (or with the
  // reason it could not be read, a body beyond CORPO_MAX among them). Call at most once, and only
  // after admission.
  virtual void leggi_corpo(
      std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi) = 0;
  // Any thread: the backend carries the answer to the UI thread. Later calls are ignored.
  virtual void rispondi(Risposta risposta) = 0;
};

// The main window's geometry as remembered between runs, in the desktop's logical pixels: the
// inner size, and the position of the window's frame on the whole desktop.
struct StatoFinestra {
  int x = 0, y = 0;
  int larghezza = 0, altezza = 0;  // 0 × 0: no size known
  bool posizione = false;          // x and y are known
  bool massimizzata = false, schermo_intero = false;
};

// A rectangle of the desktop, in logical pixels.
struct Rettangolo {
  int x = 0, y = 0, larghezza = 0, altezza = 0;
};

// The main window. Every member runs on the UI thread only.
class Finestra {
 public:
  virtual ~Finestra() = default;
  virtual void mostra() = 0;
  virtual void massimizza() = 0;
  // Restore if minimised, show, give the keyboard focus; failures are ignored.
  virtual void porta_avanti() = 0;
  virtual std::expected<void, std::string> naviga(const std::string& indirizzo) = 0;
  // Evaluates `script` in the current top-level document; result and failure are ignored.
  virtual void valuta_script(const std::string& script) = 0;
  // Hands the current top-level document the file at `percorso` as a File object that the
  // engine reads from disk when the page reads it, so that no copy passes through the shell.
  // The invocation script receives it under `id` (32 lower-case hexadecimal digits, chosen by
  // the caller and unguessable), at most once; an id not claimed within a minute lapses.
  // `file` is the core's open file that `percorso` named (kept here until the hand-over): the
  // engine gets the path only while it still names that same file, unchanged; otherwise the
  // hand-over fails as a lapsed one does, so that the page never gets a File other than the file
  // whose bytes it was given. `preso` runs once, on the UI thread, when the engine has taken the
  // file for the page; it is dropped unrun when the id lapses, the page never claims it or the
  // file changed. False (and `preso` dropped) when there is no page to hand it to.
  virtual bool porgi_file(const std::string& id, const std::filesystem::path& percorso,
                          std::shared_ptr<const FileAperto> file, std::function<void()> preso) = 0;

  // --- Model bytes in the page's own process ---
  // Primitive transfers between a file the core opened and the top document's memory, made by the
  // engine's page process (the shell's extension there), so that no byte crosses a process
  // boundary. Only the top document of the viewer's exact origin takes part. They know nothing of
  // commands; the core chooses when to use them (tarno_trasporto).
  //
  // Whether the page's process runs the shell's extension: without it the two members below
  // fail and the core keeps to its other roads.
  virtual bool memoria_pagina() const = 0;
  // Hands the page's process the open `file` (a regular file the core checked, of `byte` bytes),
  // which reads it whole into an ArrayBuffer that the invocation function claims under `id` (32
  // lower-case hex digits, unguessable; once, within a minute). The core keeps its own `file`.
  // False (and `letto` dropped) when there is no page process to take it. Otherwise `letto` runs
  // once, on the UI thread, when the page's process has ended the read: true when it holds the
  // bytes whole, false when the read failed (the file was cut short, memory ran short, the
  // document or its process went away).
  virtual bool porgi_in_memoria(const std::string& id, const FileAperto& file, std::uint64_t byte,
                                std::function<void(bool)> letto) = 0;
  // Drops the bytes the top document deposited under `id` (see scrivi_da_memoria) without
  // writing them. Nothing happens when there is no such deposit.
  virtual void lascia_deposito(const std::string& id) = 0;
  // Hands the page's process the open `file` (created empty for writing by the core, which keeps
  // its own), into which it writes from its start the `byte` bytes the top document deposited
  // under `id`, and drops the deposit. `poi` runs exactly once, on the UI thread: success, or why
  // the bytes were not all written.
  virtual void scrivi_da_memoria(const std::string& id, const FileAperto& file, std::uint64_t byte,
                                 std::function<void(std::expected<void, std::string>)> poi) = 0;

  // ---- progress and attention ----
  // The progress indicator of the application's entry in the desktop's launcher or taskbar:
  // none, a bar at `valore` out of 100 (Normale only), or busy without a value. Kept by the
  // desktop until the next call. Failures are ignored.
  enum class Avanzamento { Nessuno, Normale, Indeterminato };
  virtual void imposta_avanzamento(Avanzamento stato, int valore) = 0;
  // Whether the window has the input focus; an error when the system cannot tell.
  virtual std::expected<bool, std::string> ha_il_fuoco() = 0;
  // Asks for the user's attention without bringing the window forward (the desktop marks its
  // entry); the request ends when the window gets the focus. Failures are ignored.
  virtual void richiedi_attenzione() = 0;
  // The geometry to remember: the last size and position the window had while neither
  // maximised nor full screen, and whether it is maximised or full screen now.
  virtual StatoFinestra stato() const = 0;

  // Whether the window is in full screen; nothing when it cannot tell.
  virtual std::optional<bool> schermo_intero() = 0;
  // Asks the window manager for full screen on or off; failures are ignored.
  virtual void imposta_schermo_intero(bool acceso) = 0;
};

// What the native save dialog proposes: one filter (its name and single extension), the folder
// it starts in (none: the dialog's own choice) and the file name.
struct DialogoSalva {
  std::string nome_filtro;
  std::string estensione;
  std::optional<std::filesystem::path> cartella;
  std::string nome_file;
};

// ---- Native menu ----
// One entry of the application's menu bar. Plain data; any thread.
struct VoceMenu {
  enum class Tipo : std::uint8_t { Voce, Separatore, Sottomenu };
  Tipo tipo = Tipo::Voce;
  std::string testo;  // shown exactly as it is: nothing in it is read as a mnemonic marker
  // What the menu-event handler receives when the item is chosen; a submenu's id names its
  // handle (Piattaforma::imposta_menu).
  std::string id;
  std::string acceleratore;  // "CmdOrCtrl+O", "F11", "F5" or empty
  bool attiva = true;
  std::vector<VoceMenu> figli;  // Sottomenu only
};

// A submenu of the installed menu bar whose items change after it was built (the recent files).
class Sottomenu {
 public:
  virtual ~Sottomenu() = default;
  // Any thread. Removes every item, then appends `voci`; an item that cannot be made is
  // skipped. The work is carried out on the UI thread, in call order.
  virtual void sostituisci(std::vector<VoceMenu> voci) = 0;
};

// A file type offered by the open dialog: its name and extensions (matched in any letter case).
struct FiltroFile {
  std::string nome;
  std::vector<std::string> estensioni;  // without the dot
};

struct ImpostazioniFinestra {
  std::string etichetta;       // "main"
  std::string titolo;
  int larghezza = 0, altezza = 0;          // inner size, logical pixels
  int larghezza_min = 0, altezza_min = 0;  // minimum inner size
  std::string indirizzo_iniziale;  // the packaged startup page
  std::string script_avvio;        // injected at document start, top frame only
  // The run's secret that the shell's own invocation function (injected by the backend before
  // `script_avvio`) sends with every command; it lives only in that function's closure.
  std::string segreto_invocazione;
  // The geometry of an earlier run, already brought onto the current screens (the size is at
  // least the minimum): applied when the window is created. None: the size above, centred.
  std::optional<StatoFinestra> stato;
};

// ---- Watching a folder ----------------------------------------------------------------------

// One change inside a watched folder: what happened and the full paths it concerns (the
// watched folder joined with the entry's name, byte for byte as the system gave it). A rename
// is a modification, reported once for the old name and once for the new one.
struct EventoCartella {
  enum class Tipo { Creazione, Modifica, Rimozione, Accesso, Altro };
  Tipo tipo = Tipo::Altro;
  std::vector<std::filesystem::path> percorsi;
};
// One report of a watcher: an event, or an error of the watcher itself (what failed, in words).
using RapportoCartella = std::expected<EventoCartella, std::string>;
// Runs on the watcher's own thread, once per report, one report at a time. It must return
// quickly and must not destroy its own watch.
using GestoreCartella = std::function<void(RapportoCartella)>;

// A running watch of one folder. Destroying it (any thread but the watcher's own) stops it:
// when the destructor returns, the watcher's thread has ended, the handler will not run again
// and has been destroyed, with whatever it held.
class OsservazioneCartella {
 public:
  virtual ~OsservazioneCartella() = default;
};

// Everything the backend does for the core. Thread rules at each member.
class Piattaforma {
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

  // ---- Native message boxes ----
  // Any thread. Shows a native information box (title, message, one OK button) over the main
  // window when there is one. Never blocks: it returns at once, the box is shown on the UI thread
  // in posting order and stays until the user closes it; its answer is ignored. One box of a
  // kind at a time: while a box with the same title and message is on screen, it comes forward
  // instead of a second one.
  virtual void messaggio_informativo(std::string titolo, std::string messaggio) = 0;

  // ---- Watching a folder ----
  // Any thread. Watches the folder `cartella` itself (not its sub-folders) and calls `gestore`
  // on a thread of the watch for every change of an entry in it, until the result is destroyed.
  // Fails when the folder does not exist, is not a folder or cannot be watched. A watch that
  // sees no change costs no CPU (no polling).
  virtual std::expected<std::unique_ptr<OsservazioneCartella>, std::string> osserva_cartella(
      const std::filesystem::path& cartella, GestoreCartella gestore) = 0;

  // ---- Save dialog and notifications ----
  // UI thread. Shows the native save dialog, with no owner window and no title of ours, and
  // returns at once: the event loop runs while the user decides. The dialog itself asks before
  // an existing file is replaced. `poi` runs exactly once, on the UI thread, with the chosen
  // path, or with nothing when the user cancelled or the answer is not a local path.
  virtual void dialogo_salva(const DialogoSalva& proposte,
                             std::function<void(std::optional<std::filesystem::path>)> poi) = 0;
  // UI thread. Shows a system notification from this application; failures are ignored.
  virtual void notifica(const std::string& titolo, const std::string& corpo) = 0;
  // ---- Updates: the question, the running program, the restart ----
  // Any thread. Shows a native question box (title, message, an accept and a decline button with
  // the given labels) over the main window on the UI thread and returns at once. `risposta` runs
  // once, on the UI thread: true when the accept button was chosen; false when the other one was,
  // when the box was closed, or when it could not be shown. While the same question (title and
  // message) is on screen, that box comes forward and `risposta` is false at once.
  virtual void chiedi_conferma(std::string titolo, std::string messaggio, std::string accetta,
                               std::string rifiuta, std::function<void(bool)> risposta) = 0;
  // Any thread. The real path of the running executable (links resolved), or nothing.
  virtual std::optional<std::filesystem::path> eseguibile_in_uso() = 0;
  // UI thread. Puts the program at `eseguibile` in this instance's place: this instance lets go
  // of its single-instance name first, so that the new process, started with `argomenti` and the
  // same working folder and environment, becomes the single instance; then this one ends as if
  // its window had been closed. False, with this instance still running and still the single
  // instance, when the new process could not be started.
  virtual bool riavvia(const std::filesystem::path& eseguibile, std::vector<std::string> argomenti) = 0;

  // ---- Native menu, open dialog, file manager, exit ----
  // UI thread, once, before the main window is created. Installs `barra` (top menus, each a
  // Sottomenu) as the application's menu bar, shown on the main window, with every item reachable
  // as the system's application actions. `al_comando` is called on the UI thread with the id of
  // each item chosen, by pointer, keyboard or accelerator. Answers the handles of the submenus
  // that carry an id, by id; fails when the bar or one of its fixed items cannot be made.
  virtual std::expected<std::map<std::string, std::shared_ptr<Sottomenu>>, std::string> imposta_menu(
      std::vector<VoceMenu> barra, std::function<void(const std::string& id)> al_comando) = 0;
  // UI thread. Shows the system's open dialog (title, one filter, starting folder when given)
  // without blocking the event loop; `poi` runs later on the UI thread with the chosen file, or
  // nothing when the dialog was cancelled or failed.
  virtual void scegli_file(std::string titolo, FiltroFile filtro,
                           std::optional<std::filesystem::path> cartella,
                           std::function<void(std::optional<std::filesystem::path>)> poi) = 0;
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
  // Once, when the first instance starts; `argomenti` without the program's path. A failure
  // ends the process with the fatal start-up error.
  virtual std::expected<void, std::string> preparazione(Piattaforma& piattaforma,
                                                        std::vector<std::string> argomenti) = 0;
  // A later launch: its whole argument list (program path first) and working folder.
  virtual void seconda_istanza(std::vector<std::string> argomenti,
                               std::filesystem::path cartella) = 0;
  virtual void comando(std::shared_ptr<RichiestaComando> richiesta) = 0;
  // A request to the asset scheme: the packaged file at `percorso` ("/index.html") with its
  // headers, or nothing when there is no such file.
  virtual std::optional<Risposta> risorsa(const std::string& percorso) = 0;
  // A navigation of the main window, before its request is sent: true lets it proceed.
  // `cornice` says whether it concerns the top-level document, when the engine can tell;
  // `gesto` whether the user's own input started it.
  enum class Cornice { Principale, Secondaria, Ignota };
  virtual bool navigazione(const std::string& indirizzo, Cornice cornice, bool gesto) = 0;
  // The response of the top-level document, before anything of it is shown: true lets it
  // be shown. Engines that know the frame at navigation time may answer true here always.
  virtual bool documento_principale(const std::string& indirizzo) = 0;
  // A top-level document the engine made without a response (about:blank) has just replaced the
  // previous one: false when it may not be the window's document, and the backend then brings
  // the previous document back.
  virtual bool documento_insediato(const std::string& indirizzo) = 0;
  // A page asked for a new window (every request, with or without the user's gesture); the
  // backend never creates one.
  virtual void nuova_finestra(const std::string& indirizzo, bool gesto) = 0;
  // The load of the top-level document `indirizzo` failed before it replaced the window's
  // document (network, TLS, a refused redirect). The backend never shows the engine's error page:
  // the previous document stays, and the core decides what its page is told.
  virtual void caricamento_fallito(const std::string& indirizzo) = 0;
  // Saves the main window's state now. The backend calls it when the window is closed and when
  // the process is asked to end (SIGTERM); the menu's exit calls it too. Does nothing before the
  // set-up step has succeeded.
  virtual void salva_stato_finestra() = 0;
  // The event loop has ended; the platform still exists and is destroyed right after this
  // returns. The core ends here every thread and queued task that may still call the platform:
  // once it returns, nothing of the core calls the platform again.
  virtual void fine() = 0;
};

struct ImpostazioniApplicazione {
  std::string identificatore;  // reverse-domain application id
  std::string nome;            // product name
  std::string host_visore;     // the viewer's host: the only one the test certificate serves
  std::string origine_visore;  // the viewer's serialised origin: the only one the page's extension serves
  std::string ca_prova;        // empty, or a PEM trusted for host_visore only
};

// Runs the application until its main window closes and returns the process exit status.
// A later launch hands its arguments to the running instance and returns at once.
// Implemented by the backend chosen in CMake.
int esegui(Nucleo& nucleo, const ImpostazioniApplicazione& impostazioni, int argc, char** argv);

}  // namespace tarno::piattaforma
