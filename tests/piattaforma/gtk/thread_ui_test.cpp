// A request object of the engine shared with worker threads is released on the UI thread, even
// when a worker drops the last reference.
#include <gtest/gtest.h>

#include <thread>

#include "thread_ui.hpp"

namespace tarno::piattaforma::gtk {
namespace {

class ThreadUi : public ::testing::Test {
 protected:
  // This test's thread plays the UI thread: it owns the default main context.
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_context_release(g_main_context_default());
  }
  static void finito(gpointer dati, GObject*) { *static_cast<std::thread::id*>(dati) = std::this_thread::get_id(); }
};

TEST_F(ThreadUi, LUltimoRiferimentoLasciatoDaUnLavoratoreVieneRilasciatoSulThreadUi) {
  std::thread::id finalizzato;
  auto* oggetto = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(oggetto, &ThreadUi::finito, &finalizzato);
  auto condiviso = condividi_per_il_thread_ui(oggetto);
  g_object_unref(oggetto);  // the shared reference is now the only one

  std::thread lavoratore([copia = std::move(condiviso)]() mutable { copia.reset(); });
  lavoratore.join();
  EXPECT_EQ(finalizzato, std::thread::id{}) << "released on the worker";
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(finalizzato, std::this_thread::get_id());
}

TEST_F(ThreadUi, SulThreadUiIlRilascioEImmediato) {
  std::thread::id finalizzato;
  auto* oggetto = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(oggetto, &ThreadUi::finito, &finalizzato);
  auto condiviso = condividi_per_il_thread_ui(oggetto);
  g_object_unref(oggetto);
  condiviso.reset();
  EXPECT_EQ(finalizzato, std::this_thread::get_id());
}

}  // namespace
}  // namespace tarno::piattaforma::gtk
