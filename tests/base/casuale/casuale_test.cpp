// The shell's one-time ids: the form the checks accept, and no repeats.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tarno/caratteri/esadecimale.hpp"
#include "tarno/casuale/casuale.hpp"

namespace tarno::casuale {
namespace {

TEST(IdCasuale, HaLaFormaDiUnIdENonSiRipete) {
  std::set<std::string> visti;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = id_casuale();
    ASSERT_TRUE(caratteri::id_valido(id)) << id;
    ASSERT_TRUE(visti.insert(id).second) << "repeated: " << id;
  }
}

TEST(ByteCasuali, RiempieOgniByte) {
  // Of 4096 bytes, none left at its starting value in all of four fills: a fill that stops short
  // would leave the tail untouched.
  std::vector<unsigned char> toccati(4096, 0);
  for (int giro = 0; giro < 4; ++giro) {
    std::vector<unsigned char> byte(4096, 0);
    byte_casuali(byte);
    for (std::size_t i = 0; i < byte.size(); ++i) toccati[i] |= byte[i];
  }
  for (std::size_t i = 0; i < toccati.size(); ++i) ASSERT_NE(toccati[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace tarno::casuale
