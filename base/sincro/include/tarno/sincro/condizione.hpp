// A condition variable for the shell's own threads: waits under a std::mutex, with a predicate,
// optionally cut short by a stop request or a time limit.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace tarno::sincro {

// Threads and locks: any thread. Every wait takes the caller's lock held and holds it again on
// return; the predicate runs under it. `avvisa_tutti` may be called with or without the caller's
// lock (and from a stop callback). The object must outlive every wait on it.
class Condizione {
 public:
  using Orologio = std::chrono::steady_clock;

  Condizione();
  ~Condizione();
  Condizione(const Condizione&) = delete;
  Condizione& operator=(const Condizione&) = delete;

  // Wakes every thread waiting now, or one of them.
  void avvisa_tutti() noexcept;
  void avvisa_uno() noexcept;

  template <class Pronto>
  void attendi(std::unique_lock<std::mutex>& b, Pronto pronto) {
    while (!pronto()) attendi_una_volta(b, nullptr, std::nullopt);
  }

  // Until `pronto()` holds or a stop is requested; answers `pronto()`.
  template <class Pronto>
  bool attendi(std::unique_lock<std::mutex>& b, const std::stop_token& fermo, Pronto pronto) {
    return attendi_fino(b, fermo, std::nullopt, std::move(pronto));
  }

  // Until `pronto()` holds or the time is up; answers `pronto()`.
  template <class Rep, class Period, class Pronto>
  bool attendi_per(std::unique_lock<std::mutex>& b, std::chrono::duration<Rep, Period> durata, Pronto pronto) {
    return attendi_fino(b, std::stop_token{}, Orologio::now() + durata, std::move(pronto));
  }

  // Until `pronto()` holds, a stop is requested or the time is up; answers `pronto()`.
  template <class Rep, class Period, class Pronto>
  bool attendi_per(std::unique_lock<std::mutex>& b, const std::stop_token& fermo,
                   std::chrono::duration<Rep, Period> durata, Pronto pronto) {
    return attendi_fino(b, fermo, Orologio::now() + durata, std::move(pronto));
  }

 private:
  template <class Pronto>
  bool attendi_fino(std::unique_lock<std::mutex>& b, const std::stop_token& fermo,
                    std::optional<Orologio::time_point> scadenza, Pronto pronto) {
    const std::stop_callback sveglia(fermo, [this] { avvisa_tutti(); });
    while (!pronto())
      if (!attendi_una_volta(b, &fermo, scadenza)) return pronto();
    return true;
  }

  // One wait. Answers false, without waiting, when the stop was requested or the time is up
  // (both judged under the inner lock that `avvisa_tutti` takes, so no wake-up falls between the
  // check and the wait); true after a wake-up, which may be spurious.
  bool attendi_una_volta(std::unique_lock<std::mutex>& b, const std::stop_token* fermo,
                         std::optional<Orologio::time_point> scadenza);

  struct Interno;
  std::unique_ptr<Interno> interno_;
};

}  // namespace tarno::sincro
