// The Linux backend: GtkApplication (single instance over the session D-Bus) and its command
// line, the platform services the core asks for, and the end on SIGTERM. The GLib main loop
// is the UI thread. The schemes are in richieste.cpp, the window in finestra.cpp, the file
// hand-over in consegna.cpp.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avanzamento.hpp"
#include "cartelle.hpp"
#include "dialoghi.hpp"
#include "domanda.hpp"
#include "finestra.hpp"
#include "gobject.hpp"
#include "memoria.hpp"
#include "menu.hpp"
#include "mostra.hpp"
#include "osservazione.hpp"
#include "richieste.hpp"
#include "riavvio.hpp"
#include "salvataggio.hpp"
#include "scaricamenti.hpp"
#include "tarno/lanciatore/nome_bus.hpp"
#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/sistema/processo.hpp"
#include "thread_ui.hpp"

namespace tarno::piattaforma::gtk {

namespace {

namespace fs = std::filesystem;

class PiattaformaGtk final : public Piattaforma {
 public:
  PiattaformaGtk(GtkApplication* app, WebKitWebContext* contesto, Nucleo& nucleo,
                 const ImpostazioniApplicazione& imp)
      : app_(app), contesto_(contesto), nucleo_(nucleo), imp_(imp) {}

  void sul_thread_ui(std::function<void()> fn) override { posta(std::move(fn)); }

  std::expected<Finestra*, std::string> crea_finestra(const ImpostazioniFinestra& imp) override {
    solo_thread_ui();
    if (finestra_) return std::unexpected("la finestra esiste già");
    auto f = std::make_unique<FinestraGtk>(imp.etichetta, contesto_);
    f->estensione_gia_detta(!estensione_presente);
    if (auto esito = f->crea(app_, nucleo_, imp); !esito)
      return std::unexpected(esito.error());
    finestra_ = std::move(f);
    return finestra_.get();
  }

  // Set once before the window exists: whether the page process's extension was found (else
  // stderr said so already).
  bool estensione_presente = false;

  Finestra* finestra(std::string_view etichetta) override {
    if (finestra_ && finestra_->etichetta() == etichetta && finestra_->vista()) return finestra_.get();
    return nullptr;
  }

  std::vector<Rettangolo> schermi() override {
    std::vector<Rettangolo> aree;
    GdkDisplay* schermo = gdk_display_get_default();
    if (!schermo) return aree;
    GdkMonitor* primario = gdk_display_get_primary_monitor(schermo);
    for (int i = 0, n = gdk_display_get_n_monitors(schermo); i < n; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(schermo, i);
      GdkRectangle r;
      gdk_monitor_get_workarea(monitor, &r);
      const Rettangolo area{r.x, r.y, r.width, r.height};
      if (monitor == primario) aree.insert(aree.begin(), area);
      else aree.push_back(area);
    }
    return aree;
  }

  void apri_nel_browser(const std::string& indirizzo) override {
    g_app_info_launch_default_for_uri_async(indirizzo.c_str(), nullptr, nullptr, nullptr, nullptr);
  }

  // The entry names the program by its executable's name (the program name GTK would take is
  // the identifier: see esegui) and the type guessed from the file's name, as GTK's own does.
  void aggiungi_documento_recente(const fs::path& percorso) override {
    Testo uri(g_filename_to_uri(percorso.c_str(), nullptr, nullptr));
    if (!uri) return;
    Testo tipo_contenuto(g_content_type_guess(percorso.c_str(), nullptr, 0, nullptr));
    Testo tipo(tipo_contenuto ? g_content_type_get_mime_type(tipo_contenuto.get()) : nullptr);
    const auto eseguibile = eseguibile_in_uso();
    const std::string comando =
        (eseguibile ? eseguibile->filename().string() : std::string(imp_.identificatore)) + " %u";
    GtkRecentData dati{};
    dati.mime_type = tipo ? tipo.get() : const_cast<gchar*>("application/octet-stream");
    dati.app_name = const_cast<gchar*>(g_get_application_name());
    dati.app_exec = const_cast<gchar*>(comando.c_str());
    gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri.get(), &dati);
  }

  // GLib's own answers take a relative XDG value as it is; the XDG rules say to ignore it.
  std::optional<fs::path> cartella_configurazione() override {
    return cartella_utente(cartella_xdg(g_getenv("XDG_CONFIG_HOME"), g_get_home_dir(), ".config"));
  }
  std::optional<fs::path> cartella_cache() override {
    return cartella_utente(cartella_xdg(g_getenv("XDG_CACHE_HOME"), g_get_home_dir(), ".cache"));
  }

  // WebKitGTK serves the shell's pages under their own scheme only.
  std::string_view host_risorse() const override { return {}; }

  std::string lingua_preferita() override {
    const gchar* const* nomi = g_get_language_names();
    return nomi && nomi[0] ? nomi[0] : "";
  }

  std::expected<std::map<std::string, std::shared_ptr<Sottomenu>>, std::string> imposta_menu(
      std::vector<VoceMenu> barra, std::function<void(const std::string&)> al_comando) override {
    return installa_menu(app_, barra, std::move(al_comando), &posta);
  }
  void scegli_file(std::string titolo, FiltroFile filtro, std::optional<fs::path> cartella,
                   std::function<void(std::optional<fs::path>)> poi) override {
    scegli_file_da_aprire(finestra_ ? finestra_->finestra_gtk() : nullptr, titolo, filtro, cartella,
                          std::move(poi));
  }
  void mostra_nella_cartella(const fs::path& percorso) override {
    gtk::mostra_nella_cartella(g_application_get_dbus_connection(G_APPLICATION(app_)), percorso);
  }
  // Closing the main window as its close button does remembers its state; the application ends
  // with its last window. A window not yet realised cannot be closed that way.
  void esci() override {
    solo_thread_ui();
    GtkWindow* w = finestra_ ? finestra_->finestra_gtk() : nullptr;
    if (w && gtk_widget_get_realized(GTK_WIDGET(w))) gtk_window_close(w);
    else g_application_quit(G_APPLICATION(app_));
  }

  void messaggio_informativo(std::string titolo, std::string messaggio) override {
    posta([this, titolo = std::move(titolo), messaggio = std::move(messaggio)] {
      // The same box already on screen comes forward instead of a second one.
      if (GtkWindow* box = box_sullo_schermo(GTK_MESSAGE_INFO, titolo, messaggio))
        gtk_window_present(box);
      else
        mostra_informazione(finestra_ ? finestra_->finestra_gtk() : nullptr, titolo, messaggio);
    });
  }

  std::expected<std::unique_ptr<OsservazioneCartella>, std::string> osserva_cartella(
      const fs::path& cartella, GestoreCartella gestore) override {
    return osserva_con_inotify(cartella, std::move(gestore));
  }

  void dialogo_salva(const DialogoSalva& proposte,
                     std::function<void(std::optional<fs::path>)> poi) override {
    mostra_dialogo_salva(proposte, std::move(poi));
  }

  void notifica(const std::string& titolo, const std::string& corpo) override {
    solo_thread_ui();
    if (!notifiche_)
      notifiche_.emplace(G_APPLICATION(app_), [this] {
        if (finestra_) finestra_->porta_avanti();
      });
    notifiche_->invia(titolo, corpo);
  }

  void chiedi_conferma(std::string titolo, std::string messaggio, std::string accetta,
                       std::string rifiuta, std::function<void(bool)> risposta) override {
    posta([this, titolo = std::move(titolo), messaggio = std::move(messaggio),
           accetta = std::move(accetta), rifiuta = std::move(rifiuta),
           risposta = std::move(risposta)]() mutable {
      // The same question already on screen is the one answered: it comes forward, and this
      // request counts as declined.
      if (GtkWindow* box = box_sullo_schermo(GTK_MESSAGE_QUESTION, titolo, messaggio)) {
        gtk_window_present(box);
        risposta(false);
        return;
      }
      mostra_domanda(finestra_ ? finestra_->finestra_gtk() : nullptr, titolo, messaggio, accetta,
                     rifiuta, std::move(risposta));
    });
  }

  std::optional<fs::path> eseguibile_in_uso() override { return sistema::eseguibile_corrente(); }

  bool riavvia(const fs::path& eseguibile, std::vector<std::string> argomenti) override {
    if (auto esito = cedi_il_posto(app_, eseguibile, argomenti); !esito) {
      g_printerr("riavvio non riuscito: %s\n", esito.error().c_str());
      return false;
    }
    // As if the window had been closed: its state is written and the application ends with it.
    if (finestra_ && finestra_->finestra_gtk()) gtk_window_close(finestra_->finestra_gtk());
    else g_application_quit(G_APPLICATION(app_));
    return true;
  }

  // UI thread. The label of the window whose web view made a request; empty for any other view.
  std::string etichetta_di(WebKitWebView* vista) const {
    return finestra_ && finestra_->vista() == vista ? finestra_->etichetta() : std::string{};
  }

 private:
  std::optional<fs::path> cartella_utente(std::optional<fs::path> base) const {
    if (!base) return std::nullopt;
    return *base / imp_.identificatore;
  }

  GtkApplication* app_;
  WebKitWebContext* contesto_;  // the run's engine context; outlives this object
  Nucleo& nucleo_;
  const ImpostazioniApplicazione& imp_;
  std::unique_ptr<FinestraGtk> finestra_;
  std::optional<Notifiche> notifiche_;  // from the first notification on
};

// Application-wide state of one run, reachable from the C callbacks. UI thread only.
struct Esecuzione {
  Esecuzione(Nucleo& n, const ImpostazioniApplicazione& i, GtkApplication* a, WebKitWebContext* c)
      : nucleo(n), imp(i), app(a), contesto(c), piattaforma(a, c, n, i),
        schemi(n, i, [this](WebKitWebView* v) { return piattaforma.etichetta_di(v); }), scaricamenti(c) {}
  Nucleo& nucleo;
  const ImpostazioniApplicazione& imp;
  GtkApplication* app;
  WebKitWebContext* contesto;
  PiattaformaGtk piattaforma;
  Schemi schemi;
  RifiutoScaricamenti scaricamenti;
  bool preparato = false;
};

int su_riga_di_comando(GApplication*, GApplicationCommandLine* riga, gpointer p) {
  auto* e = static_cast<Esecuzione*>(p);
  gint argc = 0;
  Vettore argv(g_application_command_line_get_arguments(riga, &argc));
  std::vector<std::string> argomenti(argv.get(), argv.get() + argc);
  argv.reset();
  if (e->preparato) {
    const gchar* cwd = g_application_command_line_get_cwd(riga);
    e->nucleo.seconda_istanza(std::move(argomenti), cwd ? fs::path(cwd) : fs::path{});
    return 0;
  }
  e->preparato = true;
  e->schemi.registra(e->contesto);
  e->piattaforma.estensione_presente = prepara_estensione(e->contesto, e->imp.origine_visore);
  if (!argomenti.empty()) argomenti.erase(argomenti.begin());
  if (auto esito = e->nucleo.preparazione(e->piattaforma, std::move(argomenti)); !esito) {
    g_printerr("avvio di Tarno 3D Viewer non riuscito: %s\n", esito.error().c_str());
    for (GList* l = gtk_application_get_windows(e->app); l;) {
      GList* dopo = l->next;
      gtk_widget_destroy(GTK_WIDGET(l->data));
      l = dopo;
    }
    return 101;
  }
  return 0;
}

gboolean su_termine(gpointer p) {
  auto* e = static_cast<Esecuzione*>(p);
  if (e->preparato) e->nucleo.salva_stato_finestra();
  g_application_quit(G_APPLICATION(e->app));
  return G_SOURCE_CONTINUE;
}

// Whether a process holds the application's name on the session bus already: then this launch
// only hands its arguments over to it. One call to the bus itself, before anything of GTK or the
// engine is set up; false whenever the bus cannot tell (no session bus: the normal start decides).
bool nome_gia_preso(const std::string& identificatore) {
  GError* errore = nullptr;
  auto bus = Rif<GDBusConnection>::prendi(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &errore));
  if (!bus) {
    g_clear_error(&errore);
    return false;
  }
  return lanciatore::nome_gia_preso(bus.get(), identificatore.c_str(), -1);
}

}  // namespace

int esegui(Nucleo& nucleo, const ImpostazioniApplicazione& imp, int argc, char** argv) {
  registra_thread_ui();  // this thread runs the main loop: the UI thread
  g_set_application_name(imp.nome.c_str());
  // The engine's own data (cookies, site storage, its HTTP cache) stays where it always was,
  // named after the executable as the program name was: the identifier's folders are the
  // shell's (and <data>/<identifier> is the per-user install's).
  std::unique_ptr<gchar, LiberaG> nome_eseguibile(g_path_get_basename(argc > 0 && argv[0] ? argv[0] : "tarno-3d-viewer"));
  const std::string dati_motore = std::string(g_get_user_data_dir()) + "/" + nome_eseguibile.get();
  const std::string cache_motore = std::string(g_get_user_cache_dir()) + "/" + nome_eseguibile.get();
  // The program name is the identifier, after which the installed desktop entry is named: GTK
  // gives it to a Wayland compositor as the window's app id, and to X11 as its WM_CLASS
  // instance, so the desktop matches the window with its entry (icon, grouping, launcher
  // progress). Set before GTK would take it from argv[0].
  g_set_prgname(imp.identificatore.c_str());
  auto app = Rif<GtkApplication>::prendi(
      gtk_application_new(imp.identificatore.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  // A later launch hands its command line and folder over to the first instance and ends with the
  // status that one answers, before the display, the accessibility bridge, the engine or the
  // stores are set up: none of them is needed here. GDK only reads its arguments and the
  // launcher's startup id (no display is opened), which the hand-over passes on so the first
  // window may take the focus. If the first instance ended in the meantime, registering made
  // this one the first (GTK set up by the application's start-up) and the normal start follows.
  // The command's launcher (programmi/lanciatore/) hands over the same way without loading this program at
  // all; this covers the race it leaves, and a start of this program by its own path.
  if (nome_gia_preso(imp.identificatore)) {
    gdk_parse_args(&argc, &argv);
    GError* errore = nullptr;
    if (g_application_register(G_APPLICATION(app.get()), nullptr, &errore) &&
        g_application_get_is_remote(G_APPLICATION(app.get())))
      return g_application_run(G_APPLICATION(app.get()), argc, argv);
    g_clear_error(&errore);
  }
  // Without a display no window can exist: that is a failed start-up, not a toolkit abort.
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("avvio di Tarno 3D Viewer non riuscito: nessuno schermo disponibile\n");
    return 101;
  }
  // The window's class and default icon name are the identifier, after which the installed
  // desktop entry is named (its StartupWMClass says the same): launchers group the window with
  // the entry and show its icon.
  gdk_set_program_class(imp.identificatore.c_str());
  gtk_window_set_default_icon_name(imp.identificatore.c_str());
  auto dati = Rif<WebKitWebsiteDataManager>::prendi(webkit_website_data_manager_new(
      "base-data-directory", dati_motore.c_str(), "base-cache-directory", cache_motore.c_str(), nullptr));
  auto contesto = Rif<WebKitWebContext>::prendi(webkit_web_context_new_with_website_data_manager(dati.get()));
  Esecuzione e(nucleo, imp, app.get(), contesto.get());
  Segnale riga(app.get(), g_signal_connect(app.get(), "command-line",
                                           G_CALLBACK(&su_riga_di_comando), &e));
  // A termination request (SIGTERM at logout) ends the run as the window's close would: the
  // window state is saved first. Handled in the main loop, so on the UI thread.
  Sorgente termine(g_unix_signal_add(SIGTERM, &su_termine, &e));
  const int stato = g_application_run(G_APPLICATION(app.get()), argc, argv);
  // The core's threads end while the platform they call still exists.
  nucleo.fine();
  return stato;
}

}  // namespace tarno::piattaforma::gtk

namespace tarno::piattaforma {
int esegui(Nucleo& nucleo, const ImpostazioniApplicazione& imp, int argc, char** argv) {
  return gtk::esegui(nucleo, imp, argc, argv);
}
}  // namespace tarno::piattaforma
