#include "tarno/files/scrivano.hpp"

#include <utility>

namespace tarno::files {

Scrivano::Scrivano() : filo_([this](std::stop_token fermo) { ciclo(fermo); }) {}

Scrivano::~Scrivano() {
  filo_.request_stop();  // the loop runs the waiting write before it ends
  filo_.join();
}

void Scrivano::affida(std::function<void()> scrittura) {
  {
    const std::lock_guard b(blocco_);
    in_attesa_ = std::move(scrittura);
    ++affidate_;
  }
  segnale_.avvisa_tutti();
}

void Scrivano::attendi() {
  std::unique_lock b(blocco_);
  const std::uint64_t fino_a = affidate_;
  segnale_.attendi(b, [&] { return concluse_ >= fino_a; });
}

void Scrivano::ciclo(std::stop_token fermo) {
  std::unique_lock b(blocco_);
  for (;;) {
    segnale_.attendi(b, fermo, [this] { return static_cast<bool>(in_attesa_); });
    if (!in_attesa_) return;  // stopped with nothing waiting
    auto scrittura = std::exchange(in_attesa_, nullptr);
    const std::uint64_t fino_a = affidate_;  // this write stands for every one handed over so far
    b.unlock();
    scrittura();
    b.lock();
    concluse_ = fino_a;
    segnale_.avvisa_tutti();
  }
}

}  // namespace tarno::files
