#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "tarno/sincro/condizione.hpp"

namespace tarno::shell {

// The pool for the asynchronous commands and for work that waits (on the network, on the user).
// `invia` from any thread; tasks start in order of submission. A task never waits behind running
// ones: when no thread is free the pool starts another, up to `massimo`, so a health check is not
// queued behind a dialog the user keeps open. Threads beyond `minimo` end after `riposo` without
// work. The destructor waits for the queued and running tasks to end.
class Lavoratori {
 public:
  static constexpr unsigned MASSIMO = 64;
  explicit Lavoratori(unsigned minimo, unsigned massimo = MASSIMO,
                      std::chrono::milliseconds riposo = std::chrono::seconds(30));
  ~Lavoratori();
  Lavoratori(const Lavoratori&) = delete;
  Lavoratori& operator=(const Lavoratori&) = delete;
  void invia(std::function<void()> compito);
  // Any thread. How many threads the pool has now.
  unsigned fili();

 private:
  struct Filo {
    std::jthread filo;
    bool finito = false;  // guarded by blocco_: its loop has returned, it only needs joining
  };
  void avvia(bool stabile);  // blocco_ held
  void ciclo(std::stop_token fermo, Filo& io, bool stabile);

  const unsigned massimo_;
  const std::chrono::milliseconds riposo_;
  std::mutex blocco_;  // guards everything below but the threads themselves
  sincro::Condizione segnale_;
  std::deque<std::function<void()>> coda_;
  unsigned liberi_ = 0;  // threads waiting for a task
  unsigned vivi_ = 0;    // threads whose loop runs
  std::list<Filo> fili_;  // last: joined first on destruction
};

}  // namespace tarno::shell
