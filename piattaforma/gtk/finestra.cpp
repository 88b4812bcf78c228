#include "finestra.hpp"

#include <algorithm>
#include <string_view>

#include "scaricamenti.hpp"
#include "tarno/protocollo/invocazione.hpp"
#include "sessione.hpp"
#include "thread_ui.hpp"

namespace tarno::piattaforma::gtk {

std::string_view script_invocazione();  // invoca.js, embedded at build time

void FinestraGtk::mostra() {
  solo_thread_ui();
  if (finestra_) gtk_widget_show(finestra_);
}

void FinestraGtk::massimizza() {
  solo_thread_ui();
  if (finestra_) gtk_window_maximize(GTK_WINDOW(finestra_));
}

void FinestraGtk::porta_avanti() {
  solo_thread_ui();
  if (!finestra_) return;
  gtk_window_deiconify(GTK_WINDOW(finestra_));
  gtk_widget_show(finestra_);
  gtk_window_present(GTK_WINDOW(finestra_));
}

std::expected<void, std::string> FinestraGtk::naviga(const std::string& indirizzo) {
  solo_thread_ui();
  if (!vista_) return std::unexpected("finestra chiusa");
  webkit_web_view_load_uri(vista_, indirizzo.c_str());
  return {};
}

std::optional<bool> FinestraGtk::schermo_intero() {
  solo_thread_ui();
  GdkWindow* w = finestra_ ? gtk_widget_get_window(finestra_) : nullptr;
  if (!w) return std::nullopt;
  return (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

void FinestraGtk::imposta_schermo_intero(bool acceso) {
  solo_thread_ui();
  if (!finestra_) return;
  if (acceso) gtk_window_fullscreen(GTK_WINDOW(finestra_));
  else gtk_window_unfullscreen(GTK_WINDOW(finestra_));
}

void FinestraGtk::valuta_script(const std::string& script) {
  solo_thread_ui();
  if (vista_)
    webkit_web_view_evaluate_javascript(vista_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void FinestraGtk::imposta_avanzamento(Avanzamento stato, int valore) {
  solo_thread_ui();
  if (auto* app = finestra_ ? gtk_window_get_application(GTK_WINDOW(finestra_)) : nullptr)
    imposta_voce_lanciatore(G_APPLICATION(app), stato, valore);
}

std::expected<bool, std::string> FinestraGtk::ha_il_fuoco() {
  solo_thread_ui();
  if (!finestra_) return std::unexpected("finestra chiusa");
  return gtk_window_is_active(GTK_WINDOW(finestra_)) != FALSE;
}

void FinestraGtk::richiedi_attenzione() {
  solo_thread_ui();
  if (finestra_) attenzione_.richiedi(GTK_WINDOW(finestra_));
}

bool FinestraGtk::porgi_file(const std::string& id, const std::filesystem::path& percorso,
                             std::shared_ptr<const sistema::FileAperto> file, std::function<void()> preso) {
  solo_thread_ui();
  if (!vista_ || !consegna_) return false;
  consegna_->porgi(id, percorso, std::move(file), std::move(preso));
  return true;
}

bool FinestraGtk::memoria_pagina() const { return vista_ && memoria_ && memoria_->pronta(); }

bool FinestraGtk::porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                   std::function<void(bool)> letto) {
  solo_thread_ui();
  return vista_ && memoria_ && memoria_->porgi(id, file, byte, std::move(letto));
}

void FinestraGtk::lascia_deposito(const std::string& id) {
  solo_thread_ui();
  if (vista_ && memoria_) memoria_->lascia(id);
}

void FinestraGtk::scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                    std::function<void(std::expected<void, std::string>)> poi) {
  solo_thread_ui();
  if (!vista_ || !memoria_) return poi(std::unexpected("finestra chiusa"));
  memoria_->scrivi(id, file, byte, std::move(poi));
}

std::expected<void, std::string> FinestraGtk::crea(GtkApplication* app, Nucleo& nucleo,
                                                   const ImpostazioniFinestra& imp) {
  nucleo_ = &nucleo;
  indirizzo_iniziale_ = imp.indirizzo_iniziale;
  auto contenuti = Rif<WebKitUserContentManager>::prendi(webkit_user_content_manager_new());
  // The shell's invocation function first, then the page's start-up script; both in the top
  // frame only, before the document's own scripts. The invocation function carries the run's
  // secret in its closure.
  const std::string invocazione = tarno::protocollo::con_segreto(script_invocazione(), imp.segreto_invocazione);
  for (std::string_view testo : {std::string_view(invocazione), std::string_view(imp.script_avvio)}) {
    std::string sorgente(testo);
    Possesso<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
        sorgente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(contenuti.get(), script.get());
  }
  auto vista_propria =
      Rif<GtkWidget>::affonda(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contesto_,
                                                      "user-content-manager", contenuti.get(), nullptr)));
  GtkWidget* vista = vista_propria.get();
  if (!vista) return std::unexpected("vista web non creata");
  GtkWidget* finestra = gtk_application_window_new(app);
  if (!finestra) return std::unexpected("finestra non creata");
  finestra_ = finestra;
  vista_ = WEBKIT_WEB_VIEW(vista);
  gtk_window_set_title(GTK_WINDOW(finestra), imp.titolo.c_str());
  gtk_widget_set_size_request(vista, imp.larghezza_min, imp.altezza_min);
  if (const auto& stato = imp.stato; stato && stato->larghezza > 0 && stato->altezza > 0) {
    stato_ = *stato;
    gtk_window_set_default_size(GTK_WINDOW(finestra), std::max(stato->larghezza, imp.larghezza_min),
                                std::max(stato->altezza, imp.altezza_min));
    if (stato->posizione && posizioni_e_urgenza(gtk_widget_get_display(finestra)))
      gtk_window_move(GTK_WINDOW(finestra), stato->x, stato->y);
    if (stato->massimizzata) gtk_window_maximize(GTK_WINDOW(finestra));
    if (stato->schermo_intero) gtk_window_fullscreen(GTK_WINDOW(finestra));
  } else {
    stato_.larghezza = imp.larghezza;
    stato_.altezza = imp.altezza;
    gtk_window_set_default_size(GTK_WINDOW(finestra), imp.larghezza, imp.altezza);
    gtk_window_set_position(GTK_WINDOW(finestra), GTK_WIN_POS_CENTER);
  }
  gtk_container_add(GTK_CONTAINER(finestra), vista);  // the window holds the view from here on
  gtk_widget_show(vista);

  WebKitSettings* impostazioni = webkit_web_view_get_settings(vista_);
  // Every window.open reaches the new-window decision, with or without a user gesture: the
  // decision never creates a window, and it limits what goes to the browser without a gesture.
  webkit_settings_set_javascript_can_open_windows_automatically(impostazioni, TRUE);

  segnali_.emplace_back(vista, g_signal_connect(vista, "load-changed",
                                                G_CALLBACK(&FinestraGtk::su_caricamento), this));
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
                                if (uri && *uri)
                                  self->nucleo_->nuova_finestra(uri, webkit_navigation_action_is_user_gesture(azione));
                                return nullptr;
                              }),
                              this));
  // The engine's own error page is never shown: a failed load leaves the current page, and the
  // core hears of it (a load cut short by the next one is no failure). A TLS error comes here too,
  // its own signal being left unhandled.
  segnali_.emplace_back(
      vista, g_signal_connect(vista, "load-failed",
                              G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* errore,
                                             gpointer p) -> gboolean {
                                if (!g_error_matches(errore, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
                                  static_cast<FinestraGtk*>(p)->nucleo_->caricamento_fallito(uri ? uri : "");
                                return TRUE;
                              }),
                              this));
  consegna_.emplace(vista_);
  memoria_ = std::make_unique<ViaMemoria>(vista_, estensione_detta_);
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
                                           f->memoria_.reset();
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
    // In any frame, a response the engine would save instead of showing is refused: the shell
    // never downloads. Otherwise sub-frames are the page's matter, the top-level document the
    // core's.
    bool mostra = mostrabile(risposta);
    if (mostra && webkit_response_policy_decision_is_main_frame_main_resource(risposta)) {
      const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(risposta));
      mostra = self->nucleo_->documento_principale(uri ? uri : "");
    }
    if (mostra)
      webkit_policy_decision_use(decisione);
    else
      webkit_policy_decision_ignore(decisione);
    return TRUE;
  }
  WebKitNavigationAction* azione = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decisione));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(azione));
  std::string indirizzo = uri ? uri : "";
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    self->nucleo_->nuova_finestra(indirizzo, webkit_navigation_action_is_user_gesture(azione));
    webkit_policy_decision_ignore(decisione);
    return TRUE;
  }
  // The engine does not say here whether the navigation is the top-level document's or a
  // sub-frame's, so it is decided before its request only when the user started it (a click
  // that leaves the window opens the browser at once); any other waits for its response, where
  // the frame is known exactly, or, without a response (about:blank), for its commit. Looked
  // for, on WebKitGTK 2.50: the navigation action carries no frame (its frame name is only a
  // link's target; type, headers and gesture are the same for both), the view's address still
  // shows the old page during a page's own navigation, and on the web-process side the request
  // signal carries no frame and comes after this decision, while the per-frame signals come
  // once the new document exists. So a script's navigation of the top document to a refused
  // address sends its request before it is cancelled (nothing a page could not send with fetch),
  // and a user's click inside a frame is judged as the top document's would be.
  if (self->nucleo_->navigazione(indirizzo, Nucleo::Cornice::Ignota,
                                 webkit_navigation_action_is_user_gesture(azione)))
    webkit_policy_decision_use(decisione);
  else
    webkit_policy_decision_ignore(decisione);
  return TRUE;
}

// Where the window system keeps positions to itself (Wayland), the size alone is followed: the
// position read from the file, if any (an X11 session's), is kept for the next such session.
gboolean FinestraGtk::su_configura(GtkWidget* w, GdkEvent*, gpointer p) {
  auto* self = static_cast<FinestraGtk*>(p);
  if (!self->stato_.massimizzata && !self->stato_.schermo_intero) {
    gtk_window_get_size(GTK_WINDOW(w), &self->stato_.larghezza, &self->stato_.altezza);
    if (posizioni_e_urgenza(gtk_widget_get_display(w))) {
      gtk_window_get_position(GTK_WINDOW(w), &self->stato_.x, &self->stato_.y);
      self->stato_.posizione = true;
    }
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
  static_cast<FinestraGtk*>(p)->nucleo_->salva_stato_finestra();
  return FALSE;  // let the window close; the application ends with it
}

// The window shows at its first page-load event. A top-level document the engine made without a
// response (about:blank: the window's own document replaced by whoever navigated it) was never
// decided at a response: it is decided now, and a refused one gives way to the previous
// document (the engine's page cache keeps it when it can) or, without one, to the startup page.
void FinestraGtk::su_caricamento(WebKitWebView* vista, WebKitLoadEvent evento, gpointer p) {
  auto* self = static_cast<FinestraGtk*>(p);
  self->mostra();
  if (evento != WEBKIT_LOAD_COMMITTED) return;
  const gchar* uri = webkit_web_view_get_uri(vista);
  if (!uri || self->nucleo_->documento_insediato(uri)) return;
  webkit_web_view_stop_loading(vista);
  if (webkit_web_view_can_go_back(vista))
    webkit_web_view_go_back(vista);
  else
    webkit_web_view_load_uri(vista, self->indirizzo_iniziale_.c_str());
}

}  // namespace tarno::piattaforma::gtk
