#include "tarno/files/scrivano.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tarno::files {
namespace {

// What the writes did: their numbers in the order they ran, and the threads they ran on.
struct Registro {
  std::mutex blocco;
  std::vector<int> scritte;
  std::vector<std::thread::id> fili;
  std::function<void()> scrittura(int n) {
    return [this, n] {
      const std::lock_guard b(blocco);
      scritte.push_back(n);
      fili.push_back(std::this_thread::get_id());
    };
  }
};

// The caller hands over and goes on while the disk is busy; the writes run on the writer's thread
// in order, and those handed over during a write are replaced by the last of them.
TEST(Scrivano, WritesOffTheCallerInOrderAndTheLastWaitingOneWins) {
  Registro r;
  std::promise<void> via_libera;
  std::promise<void> partita;
  Scrivano scrivano;
  scrivano.affida([&, libera = via_libera.get_future().share()] {
    partita.set_value();
    libera.wait();  // the disk is slow
    r.scrittura(1)();
  });
  partita.get_future().wait();
  // Reached only because affida did not wait for the write under way.
  for (int n = 2; n <= 5; ++n) scrivano.affida(r.scrittura(n));
  via_libera.set_value();
  scrivano.attendi();
  EXPECT_EQ(r.scritte, (std::vector<int>{1, 5}));
  for (auto filo : r.fili) EXPECT_NE(filo, std::this_thread::get_id());

  scrivano.affida(r.scrittura(6));
  scrivano.attendi();
  EXPECT_EQ(r.scritte.back(), 6);
}

// Destroying the writer writes what still waits: nothing handed over is lost at exit.
TEST(Scrivano, DestructionWritesWhatWaits) {
  Registro r;
  {
    std::promise<void> partita;
    Scrivano scrivano;
    scrivano.affida([&] {
      partita.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      r.scrittura(1)();
    });
    partita.get_future().wait();
    scrivano.affida(r.scrittura(2));
  }
  EXPECT_EQ(r.scritte, (std::vector<int>{1, 2}));
  {
    Scrivano scrivano;
    scrivano.affida(r.scrittura(3));
  }
  EXPECT_EQ(r.scritte.back(), 3);
}

}  // namespace
}  // namespace tarno::files
