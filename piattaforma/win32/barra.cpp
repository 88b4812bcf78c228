/*
 * Turns the window's progress, attention requests and notifications into shell calls, all made
 * through a Barra so that the logic does not depend on the real taskbar. The free functions keep
 * no state, while NotificaVassoio remembers in presente_ whether its icon is in the notification
 * area. The first invia adds the icon and later ones change its balloon; a click comes back
 * through the window to evento, which removes the icon before running the callback.
 */
#include "barra.hpp"

#include <algorithm>
#include <cwchar>

#include "com.hpp"
#include "risorse.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::win32 {
namespace {

class BarraDiSistema final : public Barra {
 public:
  void stato_progresso(HWND finestra, TBPFLAG stato) override {
    if (auto* t = lista()) t->SetProgressState(finestra, stato);
  }
  void valore_progresso(HWND finestra, ULONGLONG fatto, ULONGLONG totale) override {
    if (auto* t = lista()) t->SetProgressValue(finestra, fatto, totale);
  }
  void lampeggia(const FLASHWINFO& richiesta) override {
    FLASHWINFO r = richiesta;
    ::FlashWindowEx(&r);
  }
  bool icona(DWORD messaggio, NOTIFYICONDATAW& dati) override { return ::Shell_NotifyIconW(messaggio, &dati); }

 private:
  ITaskbarList3* lista() {
    if (!lista_) {
      lista_ = Com<ITaskbarList3>::crea(CLSID_TaskbarList);
      // HrInit has to succeed before the other methods may be used. On failure the reference is
      // dropped, so progress calls do nothing and the next one tries again.
      if (lista_ && FAILED(lista_->HrInit())) lista_.reset();
    }
    return lista_.get();
  }
  Com<ITaskbarList3> lista_;
};

// Copies `testo` into a fixed field of the notification's data, cut to fit with its NUL, never in
// the middle of a surrogate pair.
template <std::size_t N>
void copia(wchar_t (&campo)[N], const std::string& testo) {
  std::wstring t = sistema::largo(testo);
  if (t.size() > N - 1) {
    // The last element is kept for the NUL: a 128-element field takes 127 units, or 126 when the
    // 127th would be the first half of a surrogate pair.
    std::size_t n = N - 1;
    if (n > 0 && t[n - 1] >= 0xD800 && t[n - 1] <= 0xDBFF) --n;
    t.resize(n);
  }
  std::wmemcpy(campo, t.c_str(), t.size() + 1);
}

}  // namespace

std::unique_ptr<Barra> barra_di_sistema() { return std::make_unique<BarraDiSistema>(); }

void applica_avanzamento(Barra& barra, HWND finestra, Finestra::Avanzamento stato, int valore) {
  switch (stato) {
    case Finestra::Avanzamento::Normale:
      barra.stato_progresso(finestra, TBPF_NORMAL);
      // Values outside the range are limited: 130 shows as 100 and -5 as 0.
      barra.valore_progresso(finestra, static_cast<ULONGLONG>(std::clamp(valore, 0, 100)), 100);
      break;
    case Finestra::Avanzamento::Indeterminato:
      barra.stato_progresso(finestra, TBPF_INDETERMINATE);
      break;
    case Finestra::Avanzamento::Nessuno:
      barra.stato_progresso(finestra, TBPF_NOPROGRESS);
      break;
  }
}

void chiedi_attenzione(Barra& barra, HWND finestra) {
  if (!finestra || ::GetForegroundWindow() == finestra) return;
  FLASHWINFO r{};
  r.cbSize = sizeof r;
  r.hwnd = finestra;
  r.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;  // until the window comes to the foreground
  barra.lampeggia(r);
}

NotificaVassoio::NotificaVassoio(Barra& barra, HWND finestra, UINT messaggio, HICON icona,
                                 std::function<void()> al_clic)
    : barra_(barra), finestra_(finestra), messaggio_(messaggio), icona_(icona), al_clic_(std::move(al_clic)) {}

NotificaVassoio::~NotificaVassoio() { ritira(); }

NOTIFYICONDATAW NotificaVassoio::base() const {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = finestra_;
  // Windows identifies the icon by window and number together, so adding, changing and deleting
  // must use the same pair.
  d.uID = 1;
  return d;
}

void NotificaVassoio::invia(const std::string& titolo, const std::string& corpo) {
  if (!presente_) {
    auto d = base();
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    d.uCallbackMessage = messaggio_;
    d.hIcon = icona_;
    copia(d.szTip, titolo);
    // presente_ stays false when the icon cannot be added, so the next notification tries again.
    if (!barra_.icona(NIM_ADD, d)) return;
    presente_ = true;
    d.uVersion = NOTIFYICON_VERSION_4;
    // Must follow NIM_ADD, as it applies to an existing icon. With this version the event code
    // arrives in the low word of lParam, where evento reads it.
    barra_.icona(NIM_SETVERSION, d);
  }
  auto d = base();
  d.uFlags = NIF_INFO;
  d.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
  copia(d.szInfoTitle, titolo);
  copia(d.szInfo, corpo);
  barra_.icona(NIM_MODIFY, d);
}

void NotificaVassoio::evento(LPARAM lparam) {
  switch (LOWORD(lparam)) {
    case NIN_BALLOONUSERCLICK:
      ritira();
      if (al_clic_) al_clic_();
      break;
    default:
      break;
  }
}

void NotificaVassoio::ritira() {
  if (!presente_) return;
  // Cleared whether or not the deletion succeeds, so a second call, such as the destructor's after
  // a click, does nothing.
  presente_ = false;
  auto d = base();
  barra_.icona(NIM_DELETE, d);
}

}  // namespace tarno::piattaforma::win32
