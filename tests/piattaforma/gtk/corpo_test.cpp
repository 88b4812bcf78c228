// The body buffer of a command request: a size announced by the page sizes nothing beyond what
// has arrived; a right announcement still ends in one buffer of exactly the body's size.
#include <gtest/gtest.h>

#include <vector>

#include "corpo.hpp"

namespace tarno::piattaforma::gtk {
namespace {

constexpr std::size_t MASSIMO = std::size_t{1} << 30;
constexpr std::size_t K = CrescitaCorpo::INIZIALE;

// The buffer sizes one read goes through for a body of `byte` bytes, reads filling the buffer.
std::vector<std::size_t> crescita(std::size_t byte, std::size_t previsti) {
  std::vector<std::size_t> misure{CrescitaCorpo::iniziale(previsti, MASSIMO)};
  std::size_t letti = std::min(byte, misure.back());
  while (letti == misure.back() && letti <= MASSIMO) {
    misure.push_back(CrescitaCorpo::successiva(letti, previsti, MASSIMO));
    letti = std::min(byte, misure.back());
  }
  return misure;
}

TEST(CrescitaCorpo, UnAnnuncioNonDimensionaLaMemoria) {
  // 10 bytes announced as a gigabyte: 64 KiB, and nothing more.
  EXPECT_EQ(crescita(10, 1073741823), std::vector<std::size_t>{K});
  // At every step the buffer is at most twice what has arrived.
  for (std::size_t letti = K; letti <= MASSIMO; letti *= 2)
    EXPECT_LE(CrescitaCorpo::successiva(letti, MASSIMO - 1, MASSIMO), 2 * letti) << letti;
}

TEST(CrescitaCorpo, UnAnnuncioGiustoFinisceInUnBufferEsatto) {
  for (std::size_t byte : {std::size_t{0}, std::size_t{1}, K - 1, K, K + 1, std::size_t{10} << 20,
                           (std::size_t{256} << 20) + 3}) {
    SCOPED_TRACE(byte);
    const auto misure = crescita(byte, byte);
    // The last buffer holds the body and the one byte that shows its end.
    EXPECT_EQ(misure.back(), byte == 0 ? K : byte + 1);
  }
  // No announcement: doubling from 64 KiB.
  EXPECT_EQ(crescita(3 * K, 0), (std::vector<std::size_t>{K, 2 * K, 4 * K}));
  // A body longer than announced keeps growing from what has arrived.
  EXPECT_EQ(crescita(3 * K, 100), (std::vector<std::size_t>{101, K, 2 * K, 4 * K}));
}

TEST(CrescitaCorpo, IlLimiteConUnByteInPiuPerVedereIlTroppo) {
  EXPECT_EQ(CrescitaCorpo::successiva(MASSIMO / 2 + 1, 0, MASSIMO), MASSIMO + 1);
  EXPECT_EQ(CrescitaCorpo::successiva(MASSIMO + 1, 0, MASSIMO), MASSIMO + 1);
  EXPECT_EQ(CrescitaCorpo::iniziale(MASSIMO * 4, MASSIMO), K);
  EXPECT_EQ(CrescitaCorpo::successiva(K, static_cast<std::size_t>(-1), MASSIMO), 2 * K);
}

TEST(CrescitaCorpo, SoloCifreDecimaliSonoUnAnnuncio) {
  EXPECT_EQ(CrescitaCorpo::annunciati("1073741823"), 1073741823u);
  EXPECT_EQ(CrescitaCorpo::annunciati("0"), 0u);
  for (std::string_view v : {"", "-1", "+5", " 5", "5 ", "0x10", "1e9", "99999999999999999999999"})
    EXPECT_EQ(CrescitaCorpo::annunciati(v), 0u) << v;
}

}  // namespace
}  // namespace tarno::piattaforma::gtk
