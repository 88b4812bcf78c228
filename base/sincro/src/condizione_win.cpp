/*
 * Sleeps on a Win32 condition variable tied to an inner SRW lock, while the caller's mutex guards
 * the predicate. A waiter takes the inner lock before giving up the caller's, and notifiers pass
 * through it before waking, so a change made in between still ends the sleep. Deadlines become
 * relative milliseconds, recomputed for each sleep.
 */
#include <windows.h>

#include <algorithm>

#include "tarno/sincro/condizione.hpp"

// Waits with a stop token end by removing a std::stop_callback, which may have to wait for the
// stopping thread: that wait is sound only over POSIX semaphores (see cmake/mingw-w64.cmake).
#if !_GLIBCXX_USE_POSIX_SEMAPHORE
#error "build for Windows with -D_GLIBCXX_USE_POSIX_SEMAPHORE=1 (cmake/mingw-w64.cmake)"
#endif

namespace tarno::sincro {

struct Condizione::Interno {
  SRWLOCK blocco = SRWLOCK_INIT;
  CONDITION_VARIABLE segnale = CONDITION_VARIABLE_INIT;
};

Condizione::Condizione() : interno_(std::make_unique<Interno>()) {}
Condizione::~Condizione() = default;

void Condizione::avvisa_tutti() noexcept {
  ::AcquireSRWLockExclusive(&interno_->blocco);
  ::ReleaseSRWLockExclusive(&interno_->blocco);
  ::WakeAllConditionVariable(&interno_->segnale);
}

void Condizione::avvisa_uno() noexcept {
  ::AcquireSRWLockExclusive(&interno_->blocco);
  ::ReleaseSRWLockExclusive(&interno_->blocco);
  ::WakeConditionVariable(&interno_->segnale);
}

bool Condizione::attendi_una_volta(std::unique_lock<std::mutex>& b, const std::stop_token* fermo,
                                   std::optional<Orologio::time_point> scadenza) {
  ::AcquireSRWLockExclusive(&interno_->blocco);
  DWORD millisecondi = INFINITE;
  bool finita = fermo && fermo->stop_requested();
  if (!finita && scadenza) {
    // Rounds up, so 0.3 ms left sleeps 1 ms; truncating to 0 would spin until the deadline.
    const auto resta = std::chrono::ceil<std::chrono::milliseconds>(*scadenza - Orologio::now()).count();
    finita = resta <= 0;
    // INFINITE would mean no timeout, so longer waits stop one below it and the caller's loop
    // sleeps again.
    millisecondi = static_cast<DWORD>(std::min<long long>(resta, INFINITE - 1));
  }
  if (finita) {
    ::ReleaseSRWLockExclusive(&interno_->blocco);
    return false;
  }
  b.unlock();
  ::SleepConditionVariableSRW(&interno_->segnale, &interno_->blocco, millisecondi, 0);
  ::ReleaseSRWLockExclusive(&interno_->blocco);
  b.lock();
  return true;
}

}  // namespace tarno::sincro
