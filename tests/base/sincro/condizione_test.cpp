#include "tarno/sincro/condizione.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace tarno::sincro {
namespace {

using namespace std::chrono_literals;

// A thread that waits for work or for its stop, as the shell's writer and pool threads do.
struct Attesa {
  std::mutex blocco;
  Condizione segnale;
  bool lavoro = false;
  std::atomic<int> esito = -1;  // what the wait answered, once it has
  std::jthread filo{[this](std::stop_token fermo) {
    std::unique_lock b(blocco);
    esito = segnale.attendi(b, fermo, [this] { return lavoro; }) ? 1 : 0;
  }};
};

TEST(Condizione, AStopOrTheConditionEndsTheWaitWithItsAnswer) {
  {
    Attesa a;
    {
      const std::lock_guard b(a.blocco);
      a.lavoro = true;
    }
    a.segnale.avvisa_tutti();
    a.filo.join();
    EXPECT_EQ(a.esito, 1);
  }
  {
    Attesa a;
    std::this_thread::sleep_for(20ms);  // most often already waiting, sometimes not yet: both must end
    a.filo.request_stop();
    a.filo.join();
    EXPECT_EQ(a.esito, 0);
  }
}

// Starting a waiting thread and stopping it at once, over and over: a wake-up lost between the
// waiter's check and its sleep leaves the join waiting for ever (the test then runs out of time).
TEST(Condizione, NoStopIsLostWhateverTheTiming) {
  for (int i = 0; i < 3000; ++i) {
    Attesa a;
    if (i % 2) std::this_thread::yield();
    a.filo.request_stop();
    a.filo.join();
    ASSERT_EQ(a.esito, 0) << "round " << i;
  }
}

// A woken wait that ends on a stop removes its stop callback, which the stopping thread may still
// be running: the removal waits for it, and that wait must always be woken. Callbacks of varying
// length move the moment the callback ends around the moment of the removal.
TEST(Condizione, RemovingAStopCallbackThatStillRunsWaitsForItAndNoLonger) {
  std::minstd_rand caso(7);
  for (int i = 0; i < 4000; ++i) {
    std::stop_source fonte;
    std::atomic<bool> dentro = false;
    const unsigned giri = caso() % 4000;
    std::jthread filo([&] {
      const std::stop_callback richiamo(fonte.get_token(), [&] {
        dentro = true;
        std::atomic<unsigned> lavoro = 0;
        while (lavoro.fetch_add(1, std::memory_order_relaxed) < giri) {
        }
      });
      while (!dentro) std::this_thread::yield();
    });
    fonte.request_stop();
    filo.join();
  }
}

TEST(Condizione, ATimeLimitEndsTheWaitUnlessTheConditionComesFirst) {
  std::mutex blocco;
  Condizione segnale;
  bool pronto = false;
  std::unique_lock b(blocco);
  const auto inizio = Condizione::Orologio::now();
  EXPECT_FALSE(segnale.attendi_per(b, 30ms, [&] { return pronto; }));
  EXPECT_GE(Condizione::Orologio::now() - inizio, 30ms);
  ASSERT_TRUE(b.owns_lock());

  std::jthread altro([&] {
    const std::lock_guard g(blocco);
    pronto = true;
    segnale.avvisa_tutti();
  });
  EXPECT_TRUE(segnale.attendi_per(b, std::stop_token{}, 60s, [&] { return pronto; }));
}

}  // namespace
}  // namespace tarno::sincro
