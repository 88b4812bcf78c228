// What the shell hands the taskbar and the notification area: the progress of the window's
// button (ITaskbarList3), its flashing (FlashWindowEx) and the notification icon's balloon
// (Shell_NotifyIconW). Behind one seam, so that tests see exactly what the layer hands these
// calls; Wine only accepts them. Internal to piattaforma/win32; UI thread only.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <functional>
#include <memory>
#include <string>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::win32 {

class Barra {
 public:
  virtual ~Barra() = default;
  virtual void stato_progresso(HWND finestra, TBPFLAG stato) = 0;
  virtual void valore_progresso(HWND finestra, ULONGLONG fatto, ULONGLONG totale) = 0;
  virtual void lampeggia(const FLASHWINFO& richiesta) = 0;
  virtual bool icona(DWORD messaggio, NOTIFYICONDATAW& dati) = 0;
};

// The system's own: ITaskbarList3 (made at the first use, and again after the taskbar restarts),
// FlashWindowEx, Shell_NotifyIconW.
std::unique_ptr<Barra> barra_di_sistema();

// Pure except for the calls on `barra`. The button's progress: no indicator, a bar at `valore`
// (limited to 0–100) out of 100, or the moving indicator of a task without a known end.
void applica_avanzamento(Barra& barra, HWND finestra, Finestra::Avanzamento stato, int valore);

// Flashes the taskbar button of `finestra` until it comes to the foreground, unless it is there.
void chiedi_attenzione(Barra& barra, HWND finestra);

// The end-of-work notification: a balloon of the application's own notification-area icon, which
// Windows 10 and 11 show as a toast and keep in the notification centre. It needs no
// registration with the system, so it works for a per-user install as for a copied executable
// (a WinRT toast needs a Start-menu shortcut carrying the application's AppUserModelID first).
// The icon exists from the first notification until the balloon is clicked (`al_clic` then runs),
// the user comes back to the window (ritira), or this object goes: a balloon that timed out stays
// in the notification centre meanwhile.
class NotificaVassoio {
 public:
  // `finestra` receives the icon's messages as `messaggio` and hands them to evento().
  NotificaVassoio(Barra& barra, HWND finestra, UINT messaggio, HICON icona, std::function<void()> al_clic);
  ~NotificaVassoio();
  NotificaVassoio(const NotificaVassoio&) = delete;
  NotificaVassoio& operator=(const NotificaVassoio&) = delete;

  // Shows the balloon, replacing a previous one; failures are ignored.
  void invia(const std::string& titolo, const std::string& corpo);
  // The icon's message (its lParam as Windows gives it with NOTIFYICON_VERSION_4).
  void evento(LPARAM lparam);
  // Removes the icon, and with it its notifications.
  void ritira();

 private:
  NOTIFYICONDATAW base() const;

  Barra& barra_;
  HWND finestra_;
  UINT messaggio_;
  HICON icona_;
  std::function<void()> al_clic_;
  bool presente_ = false;
};

}  // namespace tarno::piattaforma::win32
