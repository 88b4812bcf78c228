/*
 * Runs queued tasks on a fixed set of threads: invia appends under the lock and wakes one thread,
 * and ciclo takes tasks from the front and runs them with the lock released.
 */
#include "tarno/shell/lavoratori.hpp"

namespace tarno::shell {

Lavoratori::Lavoratori(unsigned quanti) {
  for (unsigned i = 0; i < quanti; ++i)
    fili_.emplace_back([this](std::stop_token fermo) { ciclo(fermo); });
}

Lavoratori::~Lavoratori() {
  for (auto& f : fili_) f.request_stop();
  segnale_.notify_all();
  // Joins the threads, already all told to stop; tasks still queued run before this returns.
  fili_.clear();
}

void Lavoratori::invia(std::function<void()> compito) {
  {
    std::lock_guard b(blocco_);
    coda_.push_back(std::move(compito));
  }
  segnale_.notify_one();
}

void Lavoratori::ciclo(std::stop_token fermo) {
  for (;;) {
    std::function<void()> compito;
    {
      std::unique_lock b(blocco_);
      segnale_.wait(b, fermo, [this] { return !coda_.empty(); });
      if (coda_.empty()) return;  // stop requested and nothing left
      compito = std::move(coda_.front());
      coda_.pop_front();
    }
    compito();
  }
}

}  // namespace tarno::shell
