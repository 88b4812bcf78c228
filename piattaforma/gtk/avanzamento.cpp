/*
 * Tells the desktop about work in progress by three separate routes: a launcher signal on the
 * session bus, a notification, and an urgency hint on the window. The launcher function keeps no
 * state and sends the full picture on each call. The other two are objects, because each needs a
 * signal handler that outlasts the call: one runs the caller's callback when the notification is
 * clicked, the other lowers the hint once the window is active.
 */
#include "avanzamento.hpp"

#include <string>

#include "sessione.hpp"

namespace tarno::piattaforma::gtk {
namespace {

constexpr const char* INTERFACCIA_LANCIATORE = "com.canonical.Unity.LauncherEntry";
constexpr const char* AZIONE_NOTIFICA = "porta-avanti";
constexpr const char* ID_NOTIFICA = "calcolo-finito";

// "/example/tarno/viewer/LauncherEntry" for "example.tarno.viewer": an object path of our own
// (listeners match the interface and member, not the path).
std::string percorso_oggetto(const char* identificatore) {
  std::string p = "/";
  // D-Bus path elements allow only ASCII letters, digits and underscores, so "org.my-app" gives
  // "/org/my_app/LauncherEntry".
  for (const char* c = identificatore; *c; ++c)
    p += g_ascii_isalnum(*c) ? *c : (*c == '.' ? '/' : '_');
  return p + "/LauncherEntry";
}

}  // namespace

void imposta_voce_lanciatore(GApplication* app, Finestra::Avanzamento stato, int valore) {
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  const char* id = g_application_get_application_id(app);
  // The connection is null before the application is registered or when there is no session bus;
  // the update is then dropped.
  if (!bus || !id) return;
  const std::string voce = std::string("application://") + id + ".desktop";
  const bool barra = stato == Finestra::Avanzamento::Normale;
  GVariantBuilder proprieta;
  g_variant_builder_init(&proprieta, G_VARIANT_TYPE("a{sv}"));
  // Clamped before dividing: 42 gives 0.42 and 150 gives 1.0.
  g_variant_builder_add(&proprieta, "{sv}", "progress",
                        g_variant_new_double(barra ? CLAMP(valore, 0, 100) / 100.0 : 0.0));
  g_variant_builder_add(&proprieta, "{sv}", "progress-visible", g_variant_new_boolean(barra));
  // Building the tuple consumes `proprieta`, and the emit call takes the floating tuple, so
  // neither is freed here. The null destination broadcasts the signal.
  g_dbus_connection_emit_signal(bus, nullptr, percorso_oggetto(id).c_str(), INTERFACCIA_LANCIATORE, "Update",
                                g_variant_new("(sa{sv})", voce.c_str(), &proprieta), nullptr);
}

Notifiche::Notifiche(GApplication* app, std::function<void()> al_clic)
    : app_(Rif<GApplication>::condividi(app)), al_clic_(std::move(al_clic)), azione_(Rif<GSimpleAction>::prendi(g_simple_action_new(AZIONE_NOTIFICA, nullptr))) {
  // The handler keeps a bare `this`, so the object must stay at one address.
  attivata_.emplace(azione_.get(), g_signal_connect(azione_.get(), "activate",
                                                    G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer p) {
                                                      auto* self = static_cast<Notifiche*>(p);
                                                      if (self->al_clic_) self->al_clic_();
                                                    }),
                                                    this));
  g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(azione_.get()));
}

// The action map holds its own reference to the action, which would otherwise stay reachable after
// this object is gone.
Notifiche::~Notifiche() { g_action_map_remove_action(G_ACTION_MAP(app_.get()), AZIONE_NOTIFICA); }

void Notifiche::invia(const std::string& titolo, const std::string& corpo) {
  auto notifica = Rif<GNotification>::prendi(g_notification_new(titolo.c_str()));
  g_notification_set_body(notifica.get(), corpo.c_str());
  // The action is registered under its bare name; "app." selects the application's action group.
  g_notification_set_default_action(notifica.get(), (std::string("app.") + AZIONE_NOTIFICA).c_str());
  g_application_send_notification(app_.get(), ID_NOTIFICA, notifica.get());
}

void Attenzione::richiedi(GtkWindow* finestra) {
  // A hint raised on an active window would stay until focus left and came back.
  if (!finestra || gtk_window_is_active(finestra)) return;
  // Without urgency hints (Wayland) the window asks to be activated; the compositor decides
  // (GNOME and Plasma mark a window they do not bring forward as wanting attention).
  if (!posizioni_e_urgenza(gtk_widget_get_display(GTK_WIDGET(finestra)))) {
    gtk_window_present(finestra);
    return;
  }
  // Connected once, so repeated requests don't stack handlers; it stays on the first window, so
  // later calls must pass the same one.
  if (!ritorno_) {
    ritorno_.emplace(finestra, g_signal_connect(finestra, "notify::is-active",
                                                G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer) {
                                                  auto* w = GTK_WINDOW(o);
                                                  // The notification also fires when the window loses
                                                  // focus, hence the check.
                                                  if (gtk_window_is_active(w)) gtk_window_set_urgency_hint(w, FALSE);
                                                }),
                                                nullptr));
  }
  gtk_window_set_urgency_hint(finestra, TRUE);
}

}  // namespace tarno::piattaforma::gtk
