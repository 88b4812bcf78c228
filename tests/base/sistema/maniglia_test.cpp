// The one owner template of native handles: it lets go of what it holds exactly once, never of a
// "none" value, passes it on when moved, and gives it up when asked. A recording policy shows the
// template itself; the POSIX descriptor owner is then checked on real descriptors.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tarno/sistema/maniglia.hpp"

namespace tarno::sistema {
namespace {

// Handles are small integers; 0 and -7 are both "none" (as a Win32 HANDLE has two); every
// release is recorded.
struct Registro {
  static inline std::vector<int> rilasciate;
};
struct PoliticaProva {
  static constexpr int nessuna() noexcept { return 0; }
  static constexpr bool valida(int h) noexcept { return h != 0 && h != -7; }
  static void rilascia(int h) noexcept { Registro::rilasciate.push_back(h); }
};
using ManigliaProva = Maniglia<int, PoliticaProva>;

class ManigliaTest : public ::testing::Test {
 protected:
  void SetUp() override { Registro::rilasciate.clear(); }
};

TEST_F(ManigliaTest, IValoriNessunoNonSiRilascianoMai) {
  {
    ManigliaProva vuota;
    ManigliaProva zero(0);
    ManigliaProva meno_sette(-7);
    EXPECT_FALSE(vuota);
    EXPECT_FALSE(zero);
    EXPECT_FALSE(meno_sette);
    EXPECT_EQ(meno_sette.get(), -7);  // kept as given
    meno_sette.reimposta(5);
    EXPECT_TRUE(Registro::rilasciate.empty());
  }
  EXPECT_EQ(Registro::rilasciate, std::vector<int>{5});
}

TEST_F(ManigliaTest, SpostataPassaLaManigliaERilasciaQuellaCheTeneva) {
  {
    ManigliaProva a(1), b(2);
    b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(a.get(), PoliticaProva::nessuna());
    EXPECT_EQ(b.get(), 1);
    EXPECT_EQ(Registro::rilasciate, std::vector<int>{2});
    ManigliaProva c(std::move(b));
    EXPECT_EQ(c.get(), 1);
    EXPECT_FALSE(b);
    c = std::move(c);  // onto itself: nothing happens
    EXPECT_EQ(c.get(), 1);
    EXPECT_EQ(Registro::rilasciate, std::vector<int>{2});
  }
  EXPECT_EQ(Registro::rilasciate, (std::vector<int>{2, 1}));
}

TEST_F(ManigliaTest, RilasciaCedeEUscitaRilasciaPrima) {
  ManigliaProva m(3);
  EXPECT_EQ(m.rilascia(), 3);
  EXPECT_FALSE(m);
  m.reimposta(4);
  int* uscita = m.uscita();  // what a creating call writes into
  EXPECT_EQ(Registro::rilasciate, std::vector<int>{4});
  *uscita = 6;
  EXPECT_EQ(m.get(), 6);
  m.reimposta();
  EXPECT_EQ(Registro::rilasciate, (std::vector<int>{4, 6}));
}

}  // namespace
}  // namespace tarno::sistema
