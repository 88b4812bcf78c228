/*
 * Runs the program's main window and passes page operations on to the web engine it hosts. crea
 * builds the window hidden under the default procedure, then stores the object in the window's
 * user data and installs procedura, which routes each message to messaggio. Sizes and positions
 * are kept in logical pixels in stato_ and converted at the Win32 boundary; ricorda_geometria
 * refreshes them as the window moves or changes size. Once the window is destroyed hwnd_ is null
 * and the object lives on, so members test the handle before using it.
 */
#include "finestra.hpp"

#include <algorithm>
#include <cmath>

#include "tarno/piattaforma/thread_ui.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::win32 {
namespace {

constexpr const wchar_t* CLASSE = L"TarnoFinestraPrincipale";
constexpr DWORD STILE = WS_OVERLAPPEDWINDOW;

// Logical to physical pixels and back, rounded to the nearest: at scale 1.25, 800 logical become
// 1000 physical, and 1000 physical become 800 again.
int a_fisici(int logici, double scala) { return static_cast<int>(std::lround(logici * scala)); }
int a_logici(int fisici, double scala) { return static_cast<int>(std::lround(fisici / scala)); }

bool registra_classe() {
  WNDCLASSEXW classe{};
  classe.cbSize = sizeof classe;
  classe.style = CS_HREDRAW | CS_VREDRAW;
  // Messages sent while the window is being created arrive before any object is attached to it, so
  // the class starts with the default procedure and crea swaps in the real one afterwards.
  classe.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return ::DefWindowProcW(h, m, w, l); };
  classe.hInstance = ::GetModuleHandleW(nullptr);
  classe.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  classe.hIcon = ::LoadIconW(classe.hInstance, MAKEINTRESOURCEW(1));
  if (!classe.hIcon) classe.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  classe.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  classe.lpszClassName = CLASSE;
  // The class outlives a window, so a second registration in the same process fails with this
  // error and still counts as success.
  return ::RegisterClassExW(&classe) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

std::expected<std::unique_ptr<FinestraWin32>, std::string> FinestraWin32::crea(const ImpostazioniFinestra& imp,
                                                                               Legami legami) {
  if (!registra_classe()) return std::unexpected("classe della finestra non registrata");
  std::unique_ptr<FinestraWin32> f(new FinestraWin32(imp.etichetta, legami));
  f->larghezza_min_ = imp.larghezza_min;
  f->altezza_min_ = imp.altezza_min;
  // The number is assigned at run time and is 0 when registration fails; messaggio checks for
  // that.
  f->msg_pulsante_ = ::RegisterWindowMessageW(L"TaskbarButtonCreated");

  const double scala = ::GetDpiForSystem() / 96.0;
  const bool menu = legami.menu && legami.menu->barra();
  StatoFinestra stato;
  // A saved state with a zero or negative size is ignored whole, its position and flags included.
  if (imp.stato && imp.stato->larghezza > 0 && imp.stato->altezza > 0) {
    stato = *imp.stato;
  } else {
    stato.larghezza = imp.larghezza;
    stato.altezza = imp.altezza;
  }
  stato.larghezza = std::max(stato.larghezza, imp.larghezza_min);
  stato.altezza = std::max(stato.altezza, imp.altezza_min);
  // The stored size is that of the client area; AdjustWindowRectEx grows it by the frame, the
  // caption and the menu bar, if there is one, to get the outer size that CreateWindowExW wants.
  RECT r{0, 0, a_fisici(stato.larghezza, scala), a_fisici(stato.altezza, scala)};
  ::AdjustWindowRectEx(&r, STILE, menu, 0);
  const int w = r.right - r.left, h = r.bottom - r.top;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (stato.posizione) {
    x = a_fisici(stato.x, scala);
    y = a_fisici(stato.y, scala);
  } else {
    RECT lavoro{};
    if (::SystemParametersInfoW(SPI_GETWORKAREA, 0, &lavoro, 0)) {
      // Centres the outer rectangle. In a work area 1920 by 1040 at the origin, a window 1216 by
      // 840 goes to 352, 100. The floor of 0 keeps the top left corner, and the caption with it,
      // on screen when the window is larger than the area.
      x = lavoro.left + std::max(0L, (lavoro.right - lavoro.left - w) / 2);
      y = lavoro.top + std::max(0L, (lavoro.bottom - lavoro.top - h) / 2);
    }
  }
  f->stato_ = stato;
  f->stato_.schermo_intero = false;  // set by imposta_schermo_intero below; maximised when shown
  const auto titolo = sistema::largo(imp.titolo);
  HWND hwnd = ::CreateWindowExW(0, CLASSE, titolo.c_str(), STILE | WS_CLIPCHILDREN, x, y, w, h, nullptr,
                                menu ? legami.menu->barra() : nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return std::unexpected("finestra non creata (errore " + std::to_string(::GetLastError()) + ")");
  f->hwnd_ = hwnd;
  // Done only once the window exists: from then on Windows destroys the attached menu together
  // with the window.
  if (menu) legami.menu->ceduto_a(hwnd);
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(f.get()));
  ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FinestraWin32::procedura));
  if (stato.schermo_intero) f->imposta_schermo_intero(true);
  return f;
}

FinestraWin32::~FinestraWin32() {
  // The user data is cleared before the window goes, so procedura no longer finds the object and
  // WM_DESTROY gets default handling: no quit message is posted. After a close by the user hwnd_
  // is already null and nothing is left to do here.
  if (hwnd_) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
}

double FinestraWin32::scala() const {
  // 144 DPI gives 1.5. Before creation and after destruction the system's DPI stands in, and a
  // reading of 0 counts as 96.
  const UINT dpi = hwnd_ ? ::GetDpiForWindow(hwnd_) : ::GetDpiForSystem();
  return (dpi ? dpi : 96) / 96.0;
}

void FinestraWin32::ospita(std::unique_ptr<Motore> motore) {
  motore_ = std::move(motore);
  RECT r{};
  // The window may already have its final size, in which case no WM_SIZE would follow to lay out
  // the new view.
  if (motore_ && hwnd_ && ::GetClientRect(hwnd_, &r)) motore_->ridimensiona(r);
}

void FinestraWin32::mostra() {
  solo_thread_ui();
  // The first showing applies the maximised state remembered while hidden; a window already
  // visible is left as it is.
  if (hwnd_ && !::IsWindowVisible(hwnd_)) ::ShowWindow(hwnd_, stato_.massimizzata ? SW_SHOWMAXIMIZED : SW_SHOW);
}

void FinestraWin32::massimizza() {
  solo_thread_ui();
  if (!hwnd_) return;
  if (::IsWindowVisible(hwnd_)) ::ShowWindow(hwnd_, SW_MAXIMIZE);
  else stato_.massimizzata = true;  // hidden still: maximised when shown
}

void FinestraWin32::porta_avanti() {
  solo_thread_ui();
  if (!hwnd_) return;
  // Bringing a minimised window to the foreground does not restore it, so that comes first.
  if (::IsIconic(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
  if (!::IsWindowVisible(hwnd_)) ::ShowWindow(hwnd_, SW_SHOW);
  ::SetForegroundWindow(hwnd_);
  ::SetFocus(hwnd_);
}

std::expected<void, std::string> FinestraWin32::naviga(const std::string& indirizzo) {
  solo_thread_ui();
  if (!motore_) return std::unexpected("nessun motore web nella finestra");
  return motore_->naviga(indirizzo);
}
void FinestraWin32::valuta_script(const std::string& script) {
  solo_thread_ui();
  if (motore_) motore_->valuta_script(script);
}
bool FinestraWin32::porgi_file(const std::string& id, const std::filesystem::path& percorso,
                               std::shared_ptr<const sistema::FileAperto> file, std::function<void()> preso) {
  solo_thread_ui();
  // With no engine the answer is false and preso is not called.
  return motore_ && motore_->porgi_file(id, percorso, std::move(file), std::move(preso));
}
bool FinestraWin32::memoria_pagina() const { return motore_ && motore_->memoria_pagina(); }
bool FinestraWin32::porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                     std::function<void(bool)> letto) {
  solo_thread_ui();
  return motore_ && motore_->porgi_in_memoria(id, file, byte, std::move(letto));
}
void FinestraWin32::lascia_deposito(const std::string& id) {
  solo_thread_ui();
  if (motore_) motore_->lascia_deposito(id);
}
void FinestraWin32::scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                      std::function<void(std::expected<void, std::string>)> poi) {
  solo_thread_ui();
  // Without an engine the callback runs at once, inside this call, so a caller must be ready for
  // it before the function returns.
  if (motore_) motore_->scrivi_da_memoria(id, file, byte, std::move(poi));
  else if (poi) poi(std::unexpected(std::string("nessuna pagina")));
}

void FinestraWin32::imposta_avanzamento(Avanzamento stato, int valore) {
  solo_thread_ui();
  // Remembered even when it cannot be shown now, because messaggio applies it again when the
  // taskbar button is created.
  avanzamento_ = stato;
  valore_ = valore;
  if (hwnd_ && legami_.barra) applica_avanzamento(*legami_.barra, hwnd_, stato, valore);
}

std::expected<bool, std::string> FinestraWin32::ha_il_fuoco() {
  solo_thread_ui();
  if (!hwnd_) return std::unexpected(std::string("finestra distrutta"));
  const HWND davanti = ::GetForegroundWindow();
  // A box the window owns (a question, a dialog) counts as the window itself.
  return davanti && (davanti == hwnd_ || ::GetAncestor(davanti, GA_ROOTOWNER) == hwnd_);
}

void FinestraWin32::richiedi_attenzione() {
  solo_thread_ui();
  if (hwnd_ && legami_.barra) chiedi_attenzione(*legami_.barra, hwnd_);
}

std::optional<bool> FinestraWin32::schermo_intero() {
  solo_thread_ui();
  if (!hwnd_) return std::nullopt;
  return intero_;
}

void FinestraWin32::imposta_schermo_intero(bool acceso) {
  solo_thread_ui();
  // Asking for the current mode again must do nothing: a second entry would overwrite the saved
  // style and placement with the full-screen ones.
  if (!hwnd_ || acceso == intero_) return;
  if (acceso) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    posto_ = WINDOWPLACEMENT{};
    posto_.length = sizeof posto_;
    // Both readings must succeed before anything changes, so a failure leaves the window as it
    // was.
    if (!::GetWindowPlacement(hwnd_, &posto_) ||
        !::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor))
      return;
    stile_ = ::GetWindowLongPtrW(hwnd_, GWL_STYLE);
    // Set before the calls below, which send WM_SIZE and WM_MOVE while they run: ricorda_geometria
    // would otherwise record the monitor's rectangle as the normal geometry.
    intero_ = true;
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, stile_ & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    ::SetMenu(hwnd_, nullptr);
    // The whole monitor, taskbar area included; left and top may be negative on a secondary
    // screen.
    const RECT& m = monitor.rcMonitor;
    ::SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                   SWP_NOOWNERZORDER | SWP_FRAMECHANGED | (::IsWindowVisible(hwnd_) ? 0 : SWP_NOACTIVATE));
  } else {
    // Cleared first, so that the geometry restored by SetWindowPlacement is recorded again.
    intero_ = false;
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, stile_);
    if (legami_.menu) ::SetMenu(hwnd_, legami_.menu->barra());
    // The saved placement carries a show command that would reveal a window still hidden. The last
    // SetWindowPos moves nothing; it makes Windows recompute the frame for the restored style.
    if (!::IsWindowVisible(hwnd_)) posto_.showCmd = SW_HIDE;
    ::SetWindowPlacement(hwnd_, &posto_);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  // Written here too, because ricorda_geometria skips a hidden window.
  stato_.schermo_intero = intero_;
}

void FinestraWin32::ricorda_geometria() {
  if (!::IsWindowVisible(hwnd_)) return;  // hidden: the state it will be shown in stays
  stato_.massimizzata = ::IsZoomed(hwnd_) != FALSE;
  stato_.schermo_intero = intero_;
  // In these states the rectangle is not the normal one; the last normal size and position stay,
  // ready for the next start.
  if (stato_.massimizzata || intero_ || ::IsIconic(hwnd_)) return;
  RECT cliente{}, cornice{};
  if (!::GetClientRect(hwnd_, &cliente) || !::GetWindowRect(hwnd_, &cornice)) return;
  const double s = scala();
  // Size comes from the client area and position from the outer frame, the same pair crea expects.
  // At scale 1.5, a client width of 1500 and a left edge at 300 are stored as 1000 and 200.
  stato_.larghezza = a_logici(cliente.right - cliente.left, s);
  stato_.altezza = a_logici(cliente.bottom - cliente.top, s);
  stato_.x = a_logici(cornice.left, s);
  stato_.y = a_logici(cornice.top, s);
  stato_.posizione = true;
}

LRESULT CALLBACK FinestraWin32::procedura(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto* f = reinterpret_cast<FinestraWin32*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!f) return ::DefWindowProcW(hwnd, msg, w, l);
  return f->messaggio(msg, w, l);
}

LRESULT FinestraWin32::messaggio(UINT msg, WPARAM w, LPARAM l) {
  // WM_DESTROY sets hwnd_ to null, so the handle is copied for the calls that still need it.
  const HWND hwnd = hwnd_;
  switch (msg) {
    case WM_COMMAND:
      if (legami_.menu && legami_.menu->comando(w)) return 0;
      break;
    case WM_GETMINMAXINFO: {
      // Windows wants the minimum as an outer size, so the client minimum is scaled and grown by
      // the frame. The menu is asked of the window itself, since full screen removes it.
      RECT r{0, 0, a_fisici(larghezza_min_, scala()), a_fisici(altezza_min_, scala())};
      ::AdjustWindowRectEx(&r, STILE, ::GetMenu(hwnd) != nullptr, 0);
      auto* mm = reinterpret_cast<MINMAXINFO*>(l);
      mm->ptMinTrackSize.x = r.right - r.left;
      mm->ptMinTrackSize.y = r.bottom - r.top;
      return 0;
    }
    case WM_SIZE: {
      ricorda_geometria();
      RECT r{};
      if (motore_ && ::GetClientRect(hwnd, &r)) motore_->ridimensiona(r);
      return 0;
    }
    case WM_MOVE:
      ricorda_geometria();
      return 0;
    case WM_SETFOCUS:
      if (motore_) motore_->fuoco();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(w) != WA_INACTIVE && al_ritorno_) al_ritorno_();
      // Passed on to the default procedure, which gives an activated window the keyboard focus;
      // WM_SETFOCUS then hands it to the engine.
      break;
    case MSG_VASSOIO:
      if (al_vassoio_) al_vassoio_(l);
      return 0;
    case WM_ENDSESSION:
      // w is nonzero only when the session really ends. The process may be ended once this
      // returns, so the state is saved now.
      if (w && legami_.nucleo) legami_.nucleo->salva_stato_finestra();
      return 0;
    case WM_CLOSE:
      // Saved while the window still exists, before DestroyWindow leads into WM_DESTROY.
      if (legami_.nucleo) legami_.nucleo->salva_stato_finestra();
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // The engine goes first: a parent gets WM_DESTROY before its children are destroyed, so its
      // view still exists here.
      motore_.reset();
      hwnd_ = nullptr;
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      ::PostQuitMessage(0);
      return 0;
    default:
      // A number known only at run time cannot be a case label. The test for 0 keeps a failed
      // registration from matching WM_NULL.
      if (msg != 0 && msg == msg_pulsante_) {
        if (legami_.barra) applica_avanzamento(*legami_.barra, hwnd, avanzamento_, valore_);
        return 0;
      }
      break;
  }
  return ::DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace tarno::piattaforma::win32
