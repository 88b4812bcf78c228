#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarno::shell {

// A small pool for the asynchronous commands. `invia` from any thread; tasks run in order of
// submission on one of the threads. The destructor waits for the queued tasks to end.
class Lavoratori {
 public:
  explicit Lavoratori(unsigned quanti);
  ~Lavoratori();
  Lavoratori(const Lavoratori&) = delete;
  Lavoratori& operator=(const Lavoratori&) = delete;
  void invia(std::function<void()> compito);

 private:
  void ciclo(std::stop_token fermo);
  std::mutex blocco_;                 // guards coda_
  std::condition_variable_any segnale_;
  std::deque<std::function<void()>> coda_;
  std::vector<std::jthread> fili_;    // last: joined first on destruction
};

}  // namespace tarno::shell
