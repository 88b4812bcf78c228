/*
 * Runs queued tasks on a pool of threads that grows under load and shrinks when idle. invia
 * appends to the queue and may start an extra thread; ciclo, the body of every thread, takes tasks
 * in order and runs them unlocked. The queue, the thread list and the counters are shared under
 * blocco_.
 */
#include "tarno/shell/lavoratori.hpp"

#include <algorithm>

namespace tarno::shell {

Lavoratori::Lavoratori(unsigned minimo, unsigned massimo, std::chrono::milliseconds riposo)
    : massimo_(std::max(massimo, std::max(minimo, 1u))), riposo_(riposo) {
  std::lock_guard b(blocco_);
  for (unsigned i = 0; i < minimo; ++i) avvia(true);
}

Lavoratori::~Lavoratori() {
  std::list<Filo> fili;
  {
    std::lock_guard b(blocco_);
    for (auto& f : fili_) f.filo.request_stop();
    fili = std::move(fili_);
  }
  segnale_.avvisa_tutti();
  fili.clear();  // joins: each drains the queue first
}

void Lavoratori::avvia(bool stabile) {
  // Callers hold blocco_. A list keeps its nodes in place, so the reference given to the thread
  // survives later insertions, the splice in invia and the destructor's move.
  auto& f = fili_.emplace_back();
  ++vivi_;
  f.filo = std::jthread([this, &f, stabile](std::stop_token fermo) { ciclo(fermo, f, stabile); });
}

void Lavoratori::invia(std::function<void()> compito) {
  std::list<Filo> finiti;
  {
    std::lock_guard b(blocco_);
    coda_.push_back(std::move(compito));
    for (auto it = fili_.begin(); it != fili_.end();) {
      auto dopo = std::next(it);
      if (it->finito) finiti.splice(finiti.end(), fili_, it);
      it = dopo;
    }
    // With two idle threads, two queued tasks start nobody; a third makes 3 > 2 and adds a thread
    // while vivi_ is below massimo_.
    if (coda_.size() > liberi_ && vivi_ < massimo_) avvia(false);
  }
  segnale_.avvisa_uno();
  // `finiti` joins here, outside the lock: their loops have already returned.
}

unsigned Lavoratori::fili() {
  std::lock_guard b(blocco_);
  return vivi_;
}

void Lavoratori::ciclo(std::stop_token fermo, Filo& io, bool stabile) {
  for (;;) {
    std::function<void()> compito;
    {
      std::unique_lock b(blocco_);
      ++liberi_;
      auto pronto = [this] { return !coda_.empty(); };
      if (stabile)
        segnale_.attendi(b, fermo, pronto);
      else
        segnale_.attendi_per(b, fermo, riposo_, pronto);
      --liberi_;
      if (coda_.empty()) {
        if (stabile && !fermo.stop_requested()) continue;
        --vivi_;  // stopped, or an extra thread left without work
        io.finito = true;
        return;
      }
      compito = std::move(coda_.front());
      coda_.pop_front();
    }
    compito();
  }
}

}  // namespace tarno::shell
