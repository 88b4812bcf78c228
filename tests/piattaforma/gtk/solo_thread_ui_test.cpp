// The "UI thread only" assertion, built here as a debug build has it: silent on the recorded UI
// thread and before one is recorded, an abort on any other thread.
#include "tarno/piattaforma/thread_ui.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tarno::piattaforma {
namespace {

TEST(SoloThreadUiDeathTest, FuoriDalThreadUiInterrompe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nothing recorded yet: any thread passes.
  std::thread([] { solo_thread_ui(); }).join();
  registra_thread_ui();
  solo_thread_ui();  // the recorded thread itself
  EXPECT_DEATH(std::thread([] { solo_thread_ui(); }).join(), "UI thread only");
}

}  // namespace
}  // namespace tarno::piattaforma
