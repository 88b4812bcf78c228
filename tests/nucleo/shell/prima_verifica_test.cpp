// The health check started at set-up and handed to the startup page's first question.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <stdexcept>

#include "tarno/shell/prima_verifica.hpp"

namespace tarno::shell {
namespace {

using namespace std::chrono_literals;

// The first caller waits for the running check and gets its answer; every later caller gets
// nothing, so the page's "Riprova" checks anew instead of repeating an old failure.
TEST(PrimaVerifica, IlPrimoAttendeLaRispostaIPoiNessunoLaRiceve) {
  Lavoratori pool(1);
  PrimaVerifica prima;
  EXPECT_EQ(prima.prendi(), std::nullopt);  // nothing started: the page checks on its own
  std::atomic<bool> via{false};
  std::atomic<int> chiamate{0};
  prima.avvia(pool, [&] {
    ++chiamate;
    while (!via) std::this_thread::sleep_for(1ms);
    return true;
  });
  prima.avvia(pool, [&] { ++chiamate; return false; });  // a second start is ignored
  std::optional<bool> risposta;
  std::atomic<bool> risposto{false};
  std::jthread chiedente([&] {
    risposta = prima.prendi();
    risposto = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(risposto) << "answered before the check ended";
  via = true;
  chiedente.join();
  EXPECT_EQ(risposta, std::optional(true));
  EXPECT_EQ(prima.prendi(), std::nullopt);
  EXPECT_EQ(chiamate.load(), 1);
}

TEST(PrimaVerifica, LEsitoDellaVerificaEQuelloDato) {
  struct Caso {
    const char* nome;
    std::function<bool()> verifica;
    bool atteso;
  };
  const Caso casi[] = {
      {"sano", [] { return true; }, true},
      {"assente", [] { return false; }, false},
      {"eccezione", []() -> bool { throw std::runtime_error("x"); }, false},
  };
  for (const auto& c : casi) {
    Lavoratori pool(1);
    PrimaVerifica prima;
    prima.avvia(pool, c.verifica);
    EXPECT_EQ(prima.prendi(), std::optional(c.atteso)) << c.nome;
  }
}

}  // namespace
}  // namespace tarno::shell
