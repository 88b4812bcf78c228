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
    // With one worker no two jobs overlap, so the order in fatti is the order in which the pool
    // took them.
    Lavoratori pool(1);
    // Keeps the worker busy while the 200 jobs queue up, so the destructor at the closing brace
    // meets a waiting queue.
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
        // The 10 s limit turns a missing second thread into a failure instead of a hang: the first
        // job would time out uncounted, the second would find arrivati at 2, and incontrati would
        // end at 1.
        cv.notify_all();
        // Each waits for the other: only two threads at once get both through.
        if (cv.wait_for(b, 10s, [&] { return arrivati == 2; })) ++incontrati;
      });
  }
  EXPECT_EQ(incontrati, 2);
  EXPECT_FALSE(sul_chiamante);
}

}  // namespace
}  // namespace tarno::shell
