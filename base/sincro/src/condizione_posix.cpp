/*
 * Closes the gap between testing a predicate and sleeping by making waiters and notifiers both
 * pass through an inner mutex.
 */
#include <condition_variable>

#include "tarno/sincro/condizione.hpp"

namespace tarno::sincro {

struct Condizione::Interno {
  std::mutex blocco;
  std::condition_variable segnale;
};

Condizione::Condizione() : interno_(std::make_unique<Interno>()) {}
Condizione::~Condizione() = default;

void Condizione::avvisa_tutti() noexcept {
  { const std::lock_guard i(interno_->blocco); }
  interno_->segnale.notify_all();
}

void Condizione::avvisa_uno() noexcept {
  { const std::lock_guard i(interno_->blocco); }
  interno_->segnale.notify_one();
}

bool Condizione::attendi_una_volta(std::unique_lock<std::mutex>& b, const std::stop_token* fermo,
                                   std::optional<Orologio::time_point> scadenza) {
  std::unique_lock i(interno_->blocco);
  if ((fermo && fermo->stop_requested()) || (scadenza && Orologio::now() >= *scadenza)) return false;
  // The inner lock is already held, so a notifier that runs once b is free blocks until the wait
  // has begun.
  b.unlock();
  if (scadenza)
    interno_->segnale.wait_until(i, *scadenza);
  else
    interno_->segnale.wait(i);
  // Released before taking b: a notifier may hold b while wanting the inner lock, and the opposite
  // order could deadlock.
  i.unlock();
  b.lock();
  return true;
}

}  // namespace tarno::sincro
