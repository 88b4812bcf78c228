// Progress on the desktop's launcher, the end-of-work notification and the attention request.
// Internal to piattaforma/gtk; every function on the UI thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "gobject.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::gtk {

// Emits com.canonical.Unity.LauncherEntry.Update on the application's session-bus connection for
// the desktop entry "<identifier>.desktop": a bar shows `progress` = valore / 100 with
// `progress-visible` true; no indicator and the busy state without a value both hide it (the
// interface has no moving state). Failures are ignored.
void imposta_voce_lanciatore(GApplication* app, Finestra::Avanzamento stato, int valore);

// The application's notifications: GNotification, through the backend GLib picks for the desktop
// (its own notification service on most desktops). Activating a notification runs `al_clic`
// through the application action "app.porta-avanti", which lives as long as this object.
class Notifiche {
 public:
  Notifiche(GApplication* app, std::function<void()> al_clic);
  ~Notifiche();
  Notifiche(const Notifiche&) = delete;
  Notifiche& operator=(const Notifiche&) = delete;
  // Replaces the previous end-of-work notification, if still shown. Failures are ignored.
  void invia(const std::string& titolo, const std::string& corpo);

 private:
  Rif<GApplication> app_;
  std::function<void()> al_clic_;
  Rif<GSimpleAction> azione_;
  std::optional<Segnale> attivata_;
};

// The window's urgency hint, raised on request and lowered when the window becomes active; on
// Wayland, which has no such hint, an activation request.
class Attenzione {
 public:
  Attenzione() = default;
  Attenzione(const Attenzione&) = delete;
  Attenzione& operator=(const Attenzione&) = delete;
  // Sets the hint on `finestra` (alive while this object is), or asks for its activation, unless
  // it is active already.
  void richiedi(GtkWindow* finestra);

 private:
  std::optional<Segnale> ritorno_;  // notify::is-active of the window, from the first request on
};

}  // namespace tarno::piattaforma::gtk
