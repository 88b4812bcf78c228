/*
 * Carries work to one thread through a message-only window. Posted work waits in a locked queue
 * that a wake-up message drains; delayed work waits in a map keyed by timer id, touched by the UI
 * thread alone. Both arrive through the window procedure, so any message loop on that thread runs
 * them.
 */
#include "thread_ui.hpp"

#include <algorithm>
#include <utility>

namespace tarno::piattaforma::win32 {
namespace {

constexpr UINT MSG_SVEGLIA = WM_APP + 1;
constexpr const wchar_t* CLASSE = L"TarnoCodaUi";

}  // namespace

CodaUi::CodaUi() : thread_(::GetCurrentThreadId()) {
  WNDCLASSEXW classe{};
  classe.cbSize = sizeof classe;
  classe.lpfnWndProc = &CodaUi::procedura;
  classe.hInstance = ::GetModuleHandleW(nullptr);
  classe.lpszClassName = CLASSE;
  ::RegisterClassExW(&classe);  // already registered by an earlier queue: fine
  finestra_ = ::CreateWindowExW(0, CLASSE, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, classe.hInstance, this);
}

CodaUi::~CodaUi() {
  if (finestra_) ::DestroyWindow(finestra_);
}

void CodaUi::posta(std::function<void()> fn) {
  bool sveglia = false;
  {
    std::lock_guard b(blocco_);
    coda_.push_back(std::move(fn));
    // Three posts before a drain send one message: only the first finds the flag down.
    if (!sveglia_) sveglia = sveglia_ = true;
  }
  if (sveglia && !::PostMessageW(finestra_, MSG_SVEGLIA, 0, 0)) {
    std::lock_guard b(blocco_);
    sveglia_ = false;  // the next post tries again
  }
}

void CodaUi::dopo(std::chrono::milliseconds attesa, std::function<void()> fn) {
  if (!finestra_) return;
  const UINT_PTR id = prossimo_++;
  // A zero or negative wait becomes USER_TIMER_MINIMUM, and the upper bound keeps the cast to UINT
  // from wrapping.
  const auto ms = static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(attesa.count(), USER_TIMER_MINIMUM,
                                                                               USER_TIMER_MAXIMUM));
  if (::SetTimer(finestra_, id, ms, nullptr) == 0) return;
  temporizzati_.emplace(id, std::move(fn));
}

void CodaUi::suona(UINT_PTR id) {
  ::KillTimer(finestra_, id);
  // A system timer repeats until killed, hence one shot per id. The entry leaves the map before
  // the call, because the work may call dopo or run a nested loop.
  auto it = temporizzati_.find(id);
  if (it == temporizzati_.end()) return;
  auto fn = std::move(it->second);
  temporizzati_.erase(it);
  if (fn) fn();
}

void CodaUi::svuota() {
  {
    std::lock_guard b(blocco_);
    sveglia_ = false;  // work posted from now on wakes the loop again, nested loops included
  }
  // The lock is taken anew for each item and released before the call, so work can itself call
  // posta without deadlock.
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard b(blocco_);
      if (coda_.empty()) return;
      fn = std::move(coda_.front());
      coda_.pop_front();
    }
    if (fn) fn();
  }
}

LRESULT CALLBACK CodaUi::procedura(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCCREATE) {
    auto* crea = reinterpret_cast<CREATESTRUCTW*>(l);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(crea->lpCreateParams));
  } else if (msg == MSG_SVEGLIA) {
    if (auto* coda = reinterpret_cast<CodaUi*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) coda->svuota();
    return 0;
  } else if (msg == WM_TIMER) {
    if (auto* coda = reinterpret_cast<CodaUi*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))) coda->suona(w);
    return 0;
  }
  // WM_NCCREATE must get here too: without the default TRUE the window would not be created.
  return ::DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace tarno::piattaforma::win32
