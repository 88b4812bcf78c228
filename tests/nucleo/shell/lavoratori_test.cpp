// The pool of the asynchronous commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tarno/shell/lavoratori.hpp"

namespace tarno::shell {
namespace {

using namespace std::chrono_literals;

TEST(Lavoratori, InOrdineEIlDistruttoreAttendeLaCoda) {
  std::mutex m;
  std::vector<int> fatti;
  {
    Lavoratori pool(1, 1);  // one thread at most: the tasks also end in order
    pool.invia([] { std::this_thread::sleep_for(50ms); });
    for (int i = 0; i < 200; ++i)
      pool.invia([&, i] {
        std::lock_guard b(m);
        fatti.push_back(i);
      });
  }
  ASSERT_EQ(fatti.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(fatti[i], i);
}

TEST(Lavoratori, DueCompitiInsiemeFuoriDalFiloChiamante) {
  std::mutex m;
  std::condition_variable cv;
  int arrivati = 0;
  std::atomic<int> incontrati{0};
  std::atomic<bool> sul_chiamante{false};
  const auto chiamante = std::this_thread::get_id();
  {
    Lavoratori pool(2);
    for (int i = 0; i < 2; ++i)
      pool.invia([&] {
        if (std::this_thread::get_id() == chiamante) sul_chiamante = true;
        std::unique_lock b(m);
        ++arrivati;
        cv.notify_all();
        // Each waits for the other: only two threads at once get both through.
        if (cv.wait_for(b, 10s, [&] { return arrivati == 2; })) ++incontrati;
      });
  }
  EXPECT_EQ(incontrati, 2);
  EXPECT_FALSE(sul_chiamante);
}

// Two tasks that wait as long as the user keeps a dialog open do not hold back a third (a health
// check): the pool starts a thread for it. Once idle, the extra threads end.
TEST(Lavoratori, UnCompitoNonAttendeDietroAQuelliCheAspettano) {
  std::mutex m;
  std::condition_variable cv;
  bool chiuso = false;
  std::atomic<int> in_attesa{0};
  Lavoratori pool(2, Lavoratori::MASSIMO, 100ms);
  for (int i = 0; i < 2; ++i)
    pool.invia([&] {
      ++in_attesa;
      std::unique_lock b(m);
      cv.wait_for(b, 30s, [&] { return chiuso; });
    });
  for (auto fine = std::chrono::steady_clock::now() + 10s; in_attesa < 2 && std::chrono::steady_clock::now() < fine;)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(in_attesa, 2);
  std::mutex mv;
  std::condition_variable cvv;
  bool verificato = false;
  pool.invia([&] {
    std::lock_guard b(mv);
    verificato = true;
    cvv.notify_all();
  });
  {
    std::unique_lock b(mv);
    EXPECT_TRUE(cvv.wait_for(b, 10s, [&] { return verificato; })) << "queued behind the waiting tasks";
  }
  EXPECT_GE(pool.fili(), 3u);
  {
    std::lock_guard b(m);
    chiuso = true;
  }
  cv.notify_all();
  const auto limite = std::chrono::steady_clock::now() + 10s;
  while (pool.fili() > 2 && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pool.fili(), 2u);
  // And it grows again when needed.
  std::atomic<bool> ancora{false};
  pool.invia([&] { ancora = true; });
  while (!ancora && std::chrono::steady_clock::now() < limite + 10s) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(ancora);
}

}  // namespace
}  // namespace tarno::shell
