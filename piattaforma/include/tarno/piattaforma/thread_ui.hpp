// "UI thread only", asserted one way in the portable core and in every backend. The backend
// records the UI thread once, on it, before the core runs (registra_thread_ui); a member whose rule
// is "UI thread" then begins with solo_thread_ui(), which aborts a debug build called from any
// other thread. Before a UI thread is recorded (tests that drive the core without a backend) there
// is nothing to check against and it passes. Release builds (NDEBUG) carry nothing: both functions
// are empty and no id is kept.
#pragma once

#include <atomic>
#include <cassert>
#include <thread>

namespace tarno::piattaforma {

#ifdef NDEBUG

inline void registra_thread_ui() noexcept {}
inline void solo_thread_ui() noexcept {}

#else

namespace dettaglio {
// The recorded UI thread: written once at start, read from any thread. Debug builds only.
inline std::atomic<std::thread::id>& thread_ui_registrato() noexcept {
  static std::atomic<std::thread::id> id;
  return id;
}
}  // namespace dettaglio

// Once, on the thread that becomes the UI thread, before the core runs.
inline void registra_thread_ui() noexcept {
  dettaglio::thread_ui_registrato().store(std::this_thread::get_id(), std::memory_order_relaxed);
}

// Any thread. Asserts that the caller is the recorded UI thread.
inline void solo_thread_ui() noexcept {
  [[maybe_unused]] const std::thread::id ui = dettaglio::thread_ui_registrato().load(std::memory_order_relaxed);
  assert((ui == std::thread::id{} || ui == std::this_thread::get_id()) && "UI thread only");
}

#endif

}  // namespace tarno::piattaforma
