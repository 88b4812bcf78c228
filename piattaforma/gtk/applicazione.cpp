// The Linux backend: GtkApplication (single instance over the session D-Bus), one
// GtkApplicationWindow holding a WebKitWebView, the asset and command schemes, and the
// window-state file. The GLib main loop is the UI thread.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "consegne.hpp"
#include "dialoghi.hpp"
#include "gobject.hpp"
#include "osservazione.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::gtk {

std::string_view script_invocazione();  // invoca.js, embedded at build time
std::string_view script_porgi();        // porgi.js, embedded at build time

namespace {

namespace fs = std::filesystem;

constexpr const char* FILE_STATO_FINESTRA = "finestra.json";
// Request bodies larger than this are refused before they are held in memory. The largest
// body a command takes is a model to save or a cache entry (512 MiB).
constexpr std::size_t CORPO_MAX = std::size_t{1} << 30;

bool sul_thread_ui() { return g_main_context_is_owner(g_main_context_default()); }

void posta(std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void finisci(WebKitURISchemeRequest* richiesta, Risposta r) {
  auto* dati = new std::vector<std::uint8_t>(std::move(r.corpo));
  GBytes* byte = g_bytes_new_with_free_func(
      dati->data(), dati->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, dati);
  auto lunghezza = static_cast<gint64>(g_bytes_get_size(byte));
  auto flusso = Rif<GInputStream>::prendi(g_memory_input_stream_new_from_bytes(byte));
  g_bytes_unref(byte);
  auto risposta =
      Rif<WebKitURISchemeResponse>::prendi(webkit_uri_scheme_response_new(flusso.get(), lunghezza));
  webkit_uri_scheme_response_set_status(risposta.get(), static_cast<guint>(r.stato), nullptr);
  if (!r.tipo.empty()) webkit_uri_scheme_response_set_content_type(risposta.get(), r.tipo.c_str());
  SoupMessageHeaders* intestazioni = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The engine takes the media type from these headers once they are given.
  if (!r.tipo.empty()) soup_message_headers_replace(intestazioni, "Content-Type", r.tipo.c_str());
  for (const auto& [nome, valore] : r.intestazioni)
    soup_message_headers_append(intestazioni, nome.c_str(), valore.c_str());
  webkit_uri_scheme_response_set_http_headers(risposta.get(), intestazioni);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(richiesta, risposta.get());
}

std::string minuscolo(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Geometry of the main window, as remembered between runs.
struct StatoFinestra {
  int x = 0, y = 0, larghezza = 0, altezza = 0;
  bool posizione = false, massimizzata = false, schermo_intero = false;
};

class PiattaformaGtk;

// One command-channel request. Answered exactly once; dropping it unanswered answers 500.
class RichiestaGtk final : public RichiestaComando {
 public:
  RichiestaGtk(WebKitURISchemeRequest* r, Chiamata c)
      : richiesta_(Rif<WebKitURISchemeRequest>::condividi(r)), chiamata_(std::move(c)) {}
  ~RichiestaGtk() override {
    if (!risposto_.exchange(true)) {
      posta([r = richiesta_] {
        Risposta risposta{500, "application/json", {}, {}};
        const std::string testo = "\"comando senza risposta\"";
        risposta.corpo.assign(testo.begin(), testo.end());
        finisci(r.get(), std::move(risposta));
      });
    }
  }
  const Chiamata& chiamata() const override { return chiamata_; }

  void leggi_corpo(
      std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi) override {
    g_return_if_fail(sul_thread_ui());
    GInputStream* flusso = webkit_uri_scheme_request_get_http_body(richiesta_.get());
    if (!flusso) {
      poi(std::vector<std::uint8_t>{});
      return;
    }
    auto* lettura = new Lettura{Rif<GInputStream>::prendi(flusso), {}, 0, std::move(poi)};
    std::size_t previsti = 0;
    for (const auto& [nome, valore] : chiamata_.intestazioni)
      if (nome == "content-length" || nome == "tarno-byte")
        previsti = std::strtoull(valore.c_str(), nullptr, 10);
    lettura->dati.resize(std::clamp<std::size_t>(previsti + 1, 64 * 1024, CORPO_MAX + 1));
    continua(lettura);
  }

  void rispondi(Risposta risposta) override {
    if (risposto_.exchange(true)) return;
    posta([r = richiesta_, risposta = std::move(risposta)]() mutable {
      finisci(r.get(), std::move(risposta));
    });
  }

 private:
  struct Lettura {
    Rif<GInputStream> flusso;
    std::vector<std::uint8_t> dati;
    std::size_t letti;
    std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi;
  };

  static void continua(Lettura* l) {
    if (l->letti == l->dati.size()) {
      if (l->dati.size() > CORPO_MAX) {
        auto poi = std::move(l->poi);
        delete l;
        poi(std::unexpected("corpo troppo grande"));
        return;
      }
      l->dati.resize(std::min(l->dati.size() * 2, CORPO_MAX + 1));
    }
    g_input_stream_read_async(
        l->flusso.get(), l->dati.data() + l->letti, l->dati.size() - l->letti, G_PRIORITY_DEFAULT,
        nullptr,
        [](GObject* sorgente, GAsyncResult* esito, gpointer p) {
          auto* l = static_cast<Lettura*>(p);
          GError* errore = nullptr;
          gssize n = g_input_stream_read_finish(G_INPUT_STREAM(sorgente), esito, &errore);
          if (n < 0) {
            std::string testo = errore ? errore->message : "lettura non riuscita";
            g_clear_error(&errore);
            auto poi = std::move(l->poi);
            delete l;
            poi(std::unexpected(testo));
          } else if (n == 0) {
            l->dati.resize(l->letti);
            auto poi = std::move(l->poi);
            auto dati = std::move(l->dati);
            delete l;
            poi(std::move(dati));
          } else {
            l->letti += static_cast<std::size_t>(n);
            continua(l);
          }
        },
        l);
  }

  Rif<WebKitURISchemeRequest> richiesta_;
  Chiamata chiamata_;
  std::atomic<bool> risposto_{false};
};

class FinestraGtk final : public Finestra {
 public:
  FinestraGtk(PiattaformaGtk& piattaforma, std::string etichetta)
      : piattaforma_(piattaforma), etichetta_(std::move(etichetta)) {}

  std::expected<void, std::string> crea(GtkApplication* app, Nucleo& nucleo,
                                        const ImpostazioniFinestra& imp,
                                        const std::optional<StatoFinestra>& stato);

  void mostra() override {
    g_return_if_fail(sul_thread_ui());
    if (finestra_) gtk_widget_show(finestra_);
  }
  void massimizza() override {
    g_return_if_fail(sul_thread_ui());
    if (finestra_) gtk_window_maximize(GTK_WINDOW(finestra_));
  }
  void porta_avanti() override {
    g_return_if_fail(sul_thread_ui());
    if (!finestra_) return;
    gtk_window_deiconify(GTK_WINDOW(finestra_));
    gtk_widget_show(finestra_);
    gtk_window_present(GTK_WINDOW(finestra_));
  }
  std::expected<void, std::string> naviga(const std::string& indirizzo) override {
    if (!sul_thread_ui()) return std::unexpected("fuori dal thread dell'interfaccia");
    if (!vista_) return std::unexpected("finestra chiusa");
    webkit_web_view_load_uri(vista_, indirizzo.c_str());
    return {};
  }
  void valuta_script(const std::string& script) override {
    g_return_if_fail(sul_thread_ui());
    if (vista_)
      webkit_web_view_evaluate_javascript(vista_, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  bool porgi_file(const std::string& id, const std::filesystem::path& percorso) override {
    g_return_val_if_fail(sul_thread_ui(), false);
    if (!vista_) return false;
    consegne_.arma(id, percorso, Consegne::Orologio::now());
    GVariantDict argomenti;
    g_variant_dict_init(&argomenti, nullptr);
    g_variant_dict_insert(&argomenti, "id", "s", id.c_str());
    const auto corpo = script_porgi();
    webkit_web_view_call_async_javascript_function(
        vista_, corpo.data(), static_cast<gssize>(corpo.size()), g_variant_dict_end(&argomenti), nullptr,
        nullptr, nullptr, nullptr, nullptr);
    return true;
  }

  WebKitWebView* vista() const { return vista_; }
  GtkWindow* finestra_gtk() const { return finestra_ ? GTK_WINDOW(finestra_) : nullptr; }
  const std::string& etichetta() const { return etichetta_; }
  StatoFinestra stato() const { return stato_; }
  // The window-state file is written at close unless start-up failed.
  void non_salvare() { salva_ = false; }

 private:
  static gboolean su_decisione(WebKitWebView*, WebKitPolicyDecision* decisione,
                               WebKitPolicyDecisionType tipo, gpointer p);
  static gboolean su_configura(GtkWidget* w, GdkEvent*, gpointer p);
  static gboolean su_stato(GtkWidget*, GdkEventWindowState* e, gpointer p);
  static gboolean su_chiusura(GtkWidget*, GdkEvent*, gpointer p);
  static gboolean su_scelta_file(WebKitWebView*, WebKitFileChooserRequest* richiesta, gpointer p);

  PiattaformaGtk& piattaforma_;
  Nucleo* nucleo_ = nullptr;
  std::string etichetta_;
  GtkWidget* finestra_ = nullptr;  // owned by GTK (toplevel); cleared on destroy
  WebKitWebView* vista_ = nullptr;  // child of finestra_
  StatoFinestra stato_;
  bool salva_ = true;
  Consegne consegne_;  // files armed by porgi_file, claimed by the page's chooser request
  std::list<Segnale> segnali_;
};

class PiattaformaGtk final : public Piattaforma {
 public:
  PiattaformaGtk(GtkApplication* app, Nucleo& nucleo, const ImpostazioniApplicazione& imp)
      : app_(app), nucleo_(nucleo), imp_(imp) {}

  void sul_thread_ui(std::function<void()> fn) override { posta(std::move(fn)); }

  std::expected<Finestra*, std::string> crea_finestra(const ImpostazioniFinestra& imp) override {
    if (!gtk::sul_thread_ui()) return std::unexpected("fuori dal thread dell'interfaccia");
    if (finestra_) return std::unexpected("la finestra esiste già");
    auto f = std::make_unique<FinestraGtk>(*this, imp.etichetta);
    if (auto esito = f->crea(app_, nucleo_, imp, leggi_stato_finestra()); !esito)
      return std::unexpected(esito.error());
    finestra_ = std::move(f);
    return finestra_.get();
  }

  Finestra* finestra(std::string_view etichetta) override {
    if (finestra_ && finestra_->etichetta() == etichetta && finestra_->vista()) return finestra_.get();
    return nullptr;
  }

  bool stato_finestra_salvato() override {
    auto cartella = cartella_configurazione();
    std::error_code ec;
    return cartella && fs::exists(*cartella / FILE_STATO_FINESTRA, ec);
  }

  void apri_nel_browser(const std::string& indirizzo) override {
    g_app_info_launch_default_for_uri_async(indirizzo.c_str(), nullptr, nullptr, nullptr, nullptr);
  }

  void aggiungi_documento_recente(const fs::path& percorso) override {
    std::unique_ptr<gchar, LiberaG> uri(g_filename_to_uri(percorso.c_str(), nullptr, nullptr));
    if (uri) gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri.get());
  }

  std::optional<fs::path> cartella_configurazione() override {
    return cartella_utente(g_get_user_config_dir());
  }
  std::optional<fs::path> cartella_cache() override { return cartella_utente(g_get_user_cache_dir()); }

  std::string lingua_preferita() override {
    const gchar* const* nomi = g_get_language_names();
    return nomi && nomi[0] ? nomi[0] : "";
  }

  void messaggio_informativo(std::string titolo, std::string messaggio) override {
    posta([this, titolo = std::move(titolo), messaggio = std::move(messaggio)] {
      mostra_informazione(finestra_ ? finestra_->finestra_gtk() : nullptr, titolo, messaggio);
    });
  }

  std::expected<std::unique_ptr<OsservazioneCartella>, std::string> osserva_cartella(
      const fs::path& cartella, GestoreCartella gestore) override {
    return osserva_con_inotify(cartella, std::move(gestore));
  }

  // The label of the window whose web view made a request; empty for any other web view.
  std::string etichetta_di(WebKitWebView* vista) const {
    return finestra_ && finestra_->vista() == vista ? finestra_->etichetta() : std::string{};
  }

  void salva_stato_finestra(const StatoFinestra& s) {
    auto cartella = cartella_configurazione();
    if (!cartella) return;
    g_mkdir_with_parents(cartella->c_str(), 0700);
    nlohmann::json j = {{"x", s.x},
                        {"y", s.y},
                        {"larghezza", s.larghezza},
                        {"altezza", s.altezza},
                        {"massimizzata", s.massimizzata},
                        {"schermo_intero", s.schermo_intero}};
    auto testo = j.dump(2);
    // g_file_set_contents writes a temporary sibling, flushes it and renames it into place.
    g_file_set_contents((*cartella / FILE_STATO_FINESTRA).c_str(), testo.c_str(),
                        static_cast<gssize>(testo.size()), nullptr);
  }

  void abbandona_finestra() {
    if (finestra_) finestra_->non_salvare();
  }

 private:
  std::optional<fs::path> cartella_utente(const char* base) const {
    if (!base || !*base) return std::nullopt;
    return fs::path(base) / imp_.identificatore;
  }

  std::optional<StatoFinestra> leggi_stato_finestra() {
    auto cartella = cartella_configurazione();
    if (!cartella) return std::nullopt;
    gchar* testo = nullptr;
    gsize n = 0;
    if (!g_file_get_contents((*cartella / FILE_STATO_FINESTRA).c_str(), &testo, &n, nullptr))
      return std::nullopt;
    std::unique_ptr<gchar, LiberaG> custode(testo);
    auto j = nlohmann::json::parse(testo, testo + n, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    StatoFinestra s;
    auto intero = [&](const char* k, int& v) {
      if (j.contains(k) && j[k].is_number_integer()) v = j[k].get<int>();
    };
    intero("x", s.x);
    intero("y", s.y);
    intero("larghezza", s.larghezza);
    intero("altezza", s.altezza);
    s.posizione = j.contains("x") && j.contains("y");
    s.massimizzata = j.value("massimizzata", false);
    s.schermo_intero = j.value("schermo_intero", false);
    return s;
  }

  GtkApplication* app_;
  Nucleo& nucleo_;
  const ImpostazioniApplicazione& imp_;
  std::unique_ptr<FinestraGtk> finestra_;
  friend class FinestraGtk;
};

std::expected<void, std::string> FinestraGtk::crea(GtkApplication* app, Nucleo& nucleo,
                                                   const ImpostazioniFinestra& imp,
                                                   const std::optional<StatoFinestra>& stato) {
  nucleo_ = &nucleo;
  auto contenuti = Rif<WebKitUserContentManager>::prendi(webkit_user_content_manager_new());
  // The shell's invocation function first, then the page's start-up script; both in the top
  // frame only, before the document's own scripts.
  for (std::string_view testo : {script_invocazione(), std::string_view(imp.script_avvio)}) {
    std::string sorgente(testo);
    WebKitUserScript* script = webkit_user_script_new(
        sorgente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contenuti.get(), script);
    webkit_user_script_unref(script);
  }
  GtkWidget* vista = webkit_web_view_new_with_user_content_manager(contenuti.get());
  if (!vista) return std::unexpected("vista web non creata");
  GtkWidget* finestra = gtk_application_window_new(app);
  if (!finestra) {
    g_object_ref_sink(vista);
    g_object_unref(vista);
    return std::unexpected("finestra non creata");
  }
  finestra_ = finestra;
  vista_ = WEBKIT_WEB_VIEW(vista);
  gtk_window_set_title(GTK_WINDOW(finestra), imp.titolo.c_str());
  gtk_widget_set_size_request(vista, imp.larghezza_min, imp.altezza_min);
  if (stato && stato->larghezza > 0 && stato->altezza > 0) {
    stato_ = *stato;
    gtk_window_set_default_size(GTK_WINDOW(finestra), std::max(stato->larghezza, imp.larghezza_min),
                                std::max(stato->altezza, imp.altezza_min));
    if (stato->posizione) gtk_window_move(GTK_WINDOW(finestra), stato->x, stato->y);
    if (stato->massimizzata) gtk_window_maximize(GTK_WINDOW(finestra));
    if (stato->schermo_intero) gtk_window_fullscreen(GTK_WINDOW(finestra));
  } else {
    stato_.larghezza = imp.larghezza;
    stato_.altezza = imp.altezza;
    gtk_window_set_default_size(GTK_WINDOW(finestra), imp.larghezza, imp.altezza);
    gtk_window_set_position(GTK_WINDOW(finestra), GTK_WIN_POS_CENTER);
  }
  gtk_container_add(GTK_CONTAINER(finestra), vista);
  gtk_widget_show(vista);

  WebKitSettings* impostazioni = webkit_web_view_get_settings(vista_);
  webkit_settings_set_javascript_can_open_windows_automatically(impostazioni, FALSE);

  segnali_.emplace_back(vista, g_signal_connect(vista, "load-changed",
                                                G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent,
                                                               gpointer p) {
                                                  static_cast<FinestraGtk*>(p)->mostra();
                                                }),
                                                this));
  segnali_.emplace_back(vista, g_signal_connect(vista, "decide-policy",
                                                G_CALLBACK(&FinestraGtk::su_decisione), this));
  // window.open comes here without a policy decision; the shell never creates a window.
  segnali_.emplace_back(
      vista, g_signal_connect(vista, "create",
                              G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* azione,
                                             gpointer p) -> GtkWidget* {
                                auto* self = static_cast<FinestraGtk*>(p);
                                const gchar* uri = webkit_uri_request_get_uri(
                                    webkit_navigation_action_get_request(azione));
                                if (uri && *uri) self->nucleo_->nuova_finestra(uri);
                                return nullptr;
                              }),
                              this));
  // The engine's own error page is never shown: a failed load leaves the current page.
  segnali_.emplace_back(
      vista, g_signal_connect(vista, "load-failed",
                              G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                             gpointer) -> gboolean { return TRUE; }),
                              nullptr));
  segnali_.emplace_back(vista, g_signal_connect(vista, "run-file-chooser",
                                                G_CALLBACK(&FinestraGtk::su_scelta_file), this));
  segnali_.emplace_back(finestra, g_signal_connect(finestra, "configure-event",
                                                   G_CALLBACK(&FinestraGtk::su_configura), this));
  segnali_.emplace_back(finestra, g_signal_connect(finestra, "window-state-event",
                                                   G_CALLBACK(&FinestraGtk::su_stato), this));
  segnali_.emplace_back(finestra, g_signal_connect(finestra, "delete-event",
                                                   G_CALLBACK(&FinestraGtk::su_chiusura), this));
  segnali_.emplace_back(finestra,
                        g_signal_connect(finestra, "destroy",
                                         G_CALLBACK(+[](GtkWidget*, gpointer p) {
                                           auto* f = static_cast<FinestraGtk*>(p);
                                           f->finestra_ = nullptr;
                                           f->vista_ = nullptr;
                                         }),
                                         this));
  webkit_web_view_load_uri(vista_, imp.indirizzo_iniziale.c_str());
  return {};
}

gboolean FinestraGtk::su_decisione(WebKitWebView*, WebKitPolicyDecision* decisione,
                                   WebKitPolicyDecisionType tipo, gpointer p) {
  auto* self = static_cast<FinestraGtk*>(p);
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* risposta = WEBKIT_RESPONSE_POLICY_DECISION(decisione);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(risposta)) return FALSE;
    const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(risposta));
    if (self->nucleo_->documento_principale(uri ? uri : "")) return FALSE;  // default handling
    webkit_policy_decision_ignore(decisione);
    return TRUE;
  }
  WebKitNavigationAction* azione = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decisione));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(azione));
  std::string indirizzo = uri ? uri : "";
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    self->nucleo_->nuova_finestra(indirizzo);
    webkit_policy_decision_ignore(decisione);
    return TRUE;
  }
  // WebKitGTK does not say here whether the navigation is the top-level document's or a
  // sub-frame's; the response decision above says it exactly, after the request.
  if (self->nucleo_->navigazione(indirizzo, Nucleo::Cornice::Ignota,
                                 webkit_navigation_action_is_user_gesture(azione)))
    webkit_policy_decision_use(decisione);
  else
    webkit_policy_decision_ignore(decisione);
  return TRUE;
}

gboolean FinestraGtk::su_scelta_file(WebKitWebView*, WebKitFileChooserRequest* richiesta, gpointer p) {
  auto* self = static_cast<FinestraGtk*>(p);
  std::vector<std::string> tipi;
  for (const gchar* const* t = webkit_file_chooser_request_get_mime_types(richiesta); t && *t; ++t)
    tipi.emplace_back(*t);
  if (auto percorso = self->consegne_.ritira(tipi, Consegne::Orologio::now())) {
    const gchar* file[] = {percorso->c_str(), nullptr};
    webkit_file_chooser_request_select_files(richiesta, file);
    return TRUE;
  }
  if (Consegne::della_shell(tipi)) {  // a hand-over that lapsed or was never armed
    webkit_file_chooser_request_cancel(richiesta);
    return TRUE;
  }
  return FALSE;  // the page's own input: the engine shows the real dialog
}

gboolean FinestraGtk::su_configura(GtkWidget* w, GdkEvent*, gpointer p) {
  auto* self = static_cast<FinestraGtk*>(p);
  if (!self->stato_.massimizzata && !self->stato_.schermo_intero) {
    gtk_window_get_size(GTK_WINDOW(w), &self->stato_.larghezza, &self->stato_.altezza);
    gtk_window_get_position(GTK_WINDOW(w), &self->stato_.x, &self->stato_.y);
    self->stato_.posizione = true;
  }
  return FALSE;
}

gboolean FinestraGtk::su_stato(GtkWidget*, GdkEventWindowState* e, gpointer p) {
  auto* self = static_cast<FinestraGtk*>(p);
  self->stato_.massimizzata = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->stato_.schermo_intero = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean FinestraGtk::su_chiusura(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<FinestraGtk*>(p);
  if (self->salva_) self->piattaforma_.salva_stato_finestra(self->stato_);
  return FALSE;  // let the window close; the application ends with it
}

// Application-wide state of one run, reachable from the C callbacks.
struct Esecuzione {
  Nucleo& nucleo;
  const ImpostazioniApplicazione& imp;
  GtkApplication* app = nullptr;
  std::unique_ptr<PiattaformaGtk> piattaforma;
  bool preparato = false;
};

void su_risorsa(WebKitURISchemeRequest* richiesta, gpointer p) {
  auto* e = static_cast<Esecuzione*>(p);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(richiesta), G_URI_FLAGS_NONE, nullptr),
      &g_uri_unref);
  std::optional<Risposta> risposta;
  if (uri && g_strcmp0(g_uri_get_host(uri.get()), "localhost") == 0)
    risposta = e->nucleo.risorsa(g_uri_get_path(uri.get()));
  if (!risposta) {
    GError* errore = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "risorsa assente");
    webkit_uri_scheme_request_finish_error(richiesta, errore);
    g_error_free(errore);
    return;
  }
  finisci(richiesta, std::move(*risposta));
}

void su_comando(WebKitURISchemeRequest* richiesta, gpointer p) {
  auto* e = static_cast<Esecuzione*>(p);
  Chiamata c;
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(webkit_uri_scheme_request_get_uri(richiesta), G_URI_FLAGS_ENCODED, nullptr),
      &g_uri_unref);
  if (uri && g_strcmp0(g_uri_get_host(uri.get()), "localhost") == 0) {
    std::string percorso = g_uri_get_path(uri.get());
    c.comando = percorso.starts_with('/') ? percorso.substr(1) : percorso;
  }
  c.etichetta_finestra = e->piattaforma->etichetta_di(webkit_uri_scheme_request_get_web_view(richiesta));
  const gchar* metodo = webkit_uri_scheme_request_get_http_method(richiesta);
  c.metodo = metodo ? metodo : "GET";
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(richiesta)) {
    soup_message_headers_foreach(
        h,
        [](const char* nome, const char* valore, gpointer dati) {
          static_cast<Intestazioni*>(dati)->emplace_back(minuscolo(nome), valore);
        },
        &c.intestazioni);
  }
  for (const auto& [nome, valore] : c.intestazioni)
    if (nome == "origin") c.origine = valore;
  e->nucleo.comando(std::make_shared<RichiestaGtk>(richiesta, std::move(c)));
}

void registra_schemi(Esecuzione& e) {
  WebKitWebContext* contesto = webkit_web_context_get_default();
  WebKitSecurityManager* sicurezza = webkit_web_context_get_security_manager(contesto);
  webkit_security_manager_register_uri_scheme_as_secure(sicurezza, e.imp.schema_risorse.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(sicurezza, e.imp.schema_comandi.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sicurezza, e.imp.schema_comandi.c_str());
  webkit_web_context_register_uri_scheme(contesto, e.imp.schema_risorse.c_str(), &su_risorsa, &e, nullptr);
  webkit_web_context_register_uri_scheme(contesto, e.imp.schema_comandi.c_str(), &su_comando, &e, nullptr);
  if (!e.imp.ca_prova.empty()) {
    GError* errore = nullptr;
    auto certificato =
        Rif<GTlsCertificate>::prendi(g_tls_certificate_new_from_file(e.imp.ca_prova.c_str(), &errore));
    if (certificato)
      webkit_web_context_allow_tls_certificate_for_host(contesto, certificato.get(),
                                                        e.imp.host_visore.c_str());
    else
      g_printerr("certificato di prova non caricato: %s\n", errore ? errore->message : "?");
    g_clear_error(&errore);
  }
}

int su_riga_di_comando(GApplication*, GApplicationCommandLine* riga, gpointer p) {
  auto* e = static_cast<Esecuzione*>(p);
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(riga, &argc);
  std::vector<std::string> argomenti(argv, argv + argc);
  g_strfreev(argv);
  if (e->preparato) {
    const gchar* cwd = g_application_command_line_get_cwd(riga);
    e->nucleo.seconda_istanza(std::move(argomenti), cwd ? fs::path(cwd) : fs::path{});
    return 0;
  }
  e->preparato = true;
  registra_schemi(*e);
  if (!argomenti.empty()) argomenti.erase(argomenti.begin());
  if (auto esito = e->nucleo.preparazione(*e->piattaforma, std::move(argomenti)); !esito) {
    g_printerr("avvio di Tarno 3D Viewer non riuscito: %s\n", esito.error().c_str());
    e->piattaforma->abbandona_finestra();
    for (GList* l = gtk_application_get_windows(e->app); l;) {
      GList* dopo = l->next;
      gtk_widget_destroy(GTK_WIDGET(l->data));
      l = dopo;
    }
    return 101;
  }
  return 0;
}

}  // namespace

int esegui(Nucleo& nucleo, const ImpostazioniApplicazione& imp, int argc, char** argv) {
  g_set_application_name(imp.nome.c_str());
  // Without a display no window can exist: that is a failed start-up, not a toolkit abort.
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("avvio di Tarno 3D Viewer non riuscito: nessuno schermo disponibile\n");
    return 101;
  }
  Esecuzione e{nucleo, imp, nullptr, nullptr, false};
  auto app = Rif<GtkApplication>::prendi(
      gtk_application_new(imp.identificatore.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  e.app = app.get();
  e.piattaforma = std::make_unique<PiattaformaGtk>(app.get(), nucleo, imp);
  Segnale riga(app.get(), g_signal_connect(app.get(), "command-line",
                                           G_CALLBACK(&su_riga_di_comando), &e));
  return g_application_run(G_APPLICATION(app.get()), argc, argv);
}

}  // namespace tarno::piattaforma::gtk

namespace tarno::piattaforma {
int esegui(Nucleo& nucleo, const ImpostazioniApplicazione& imp, int argc, char** argv) {
  return gtk::esegui(nucleo, imp, argc, argv);
}
}  // namespace tarno::piattaforma
