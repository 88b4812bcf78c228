// The UI thread of the Windows backend: the thread that runs the message loop, and the one
// primitive that carries work to it (a message-only window and a queue). Internal to
// piattaforma/win32.
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace tarno::piattaforma::win32 {

class CodaUi {
 public:
  // On the thread that will run the message loop: that thread is the UI thread from now on.
  CodaUi();
  ~CodaUi();  // UI thread. Work still queued is dropped unrun.
  CodaUi(const CodaUi&) = delete;
  CodaUi& operator=(const CodaUi&) = delete;

  // Whether the message-only window exists (without it nothing can be posted).
  bool ok() const { return finestra_ != nullptr; }
  // Any thread. Whether the caller is the UI thread.
  bool sul_thread_ui() const { return ::GetCurrentThreadId() == thread_; }
  // Any thread. Runs `fn` on the UI thread, after everything posted before it. The work runs from
  // the message loop, also from the nested loop of a modal dialog shown by earlier work.
  void posta(std::function<void()> fn);
  // UI thread. Runs `fn` on the UI thread once `attesa` has passed (a timer of the message-only
  // window, so also from a modal dialog's loop). Dropped unrun when the queue goes first.
  void dopo(std::chrono::milliseconds attesa, std::function<void()> fn);

 private:
  static LRESULT CALLBACK procedura(HWND, UINT, WPARAM, LPARAM);
  void svuota();
  void suona(UINT_PTR id);

  const DWORD thread_;
  HWND finestra_ = nullptr;
  std::mutex blocco_;  // guards coda_ and sveglia_; never held while work runs
  std::deque<std::function<void()>> coda_;
  bool sveglia_ = false;  // a wake-up message is on its way and no drain has begun since
  // UI thread only: the timers set by dopo, by their id.
  std::map<UINT_PTR, std::function<void()>> temporizzati_;
  UINT_PTR prossimo_ = 1;
};

}  // namespace tarno::piattaforma::win32
