// SHA-256 against the published test vectors, and the system's random bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tarno/caratteri/esadecimale.hpp"
#include "tarno/crittografia/crittografia.hpp"

namespace tarno::crittografia {
namespace {

TEST(Sha256, VettoriNoti) {
  struct Caso {
    std::string testo;
    std::string_view atteso;
  };
  const Caso casi[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : casi) {
    const auto impronta = sha256(c.testo);
    ASSERT_TRUE(impronta) << c.testo.size();
    EXPECT_EQ(caratteri::esadecimale(*impronta), c.atteso) << c.testo.size();
  }
}

TEST(ByteCasuali, RiempionoTuttoEOgniVoltaDiversi) {
  // 64 bytes all equal to what they were, or two draws alike, would mean no generator at all.
  std::set<std::vector<std::uint8_t>> visti;
  for (int i = 0; i < 8; ++i) {
    std::vector<std::uint8_t> b(64, 0);
    ASSERT_TRUE(byte_casuali(b));
    EXPECT_NE(b, std::vector<std::uint8_t>(64, 0));
    visti.insert(b);
  }
  EXPECT_EQ(visti.size(), 8u);
  std::vector<std::uint8_t> vuoto;
  EXPECT_TRUE(byte_casuali(vuoto));
}

}  // namespace
}  // namespace tarno::crittografia
