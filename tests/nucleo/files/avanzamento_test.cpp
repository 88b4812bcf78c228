// The launcher indicator computed from one progress report.
#include "tarno/files/avanzamento.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarno::files {
namespace {

// State names match exactly, so a capital or a trailing space gives Nessuno. Only "percento" uses
// the value; the other states report 0.
TEST(Indicatore, TheTableOfStates) {
  using S = StatoIndicatore;
  struct Caso {
    std::string stato;
    std::optional<double> valore;
    Indicatore atteso;
  };
  // Fractions are cut, not rounded: 99.999 gives 99, so 100 appears only once it is reached.
  // Results stay within 0 to 100, and a missing value counts as 0. The 1e300 row needs the limit
  // applied before the conversion, since an int cannot hold it.
  for (const auto& c : std::vector<Caso>{
           {"percento", 45.7, {S::Normale, 45}},
           {"percento", 99.999, {S::Normale, 99}},
           {"percento", 100, {S::Normale, 100}},
           {"percento", 150, {S::Normale, 100}},
           {"percento", 1e300, {S::Normale, 100}},
           {"percento", 0.9, {S::Normale, 0}},
           {"percento", -5, {S::Normale, 0}},
           {"percento", -0.5, {S::Normale, 0}},
           {"percento", std::nullopt, {S::Normale, 0}},
           {"indeterminato", 30, {S::Indeterminato, 0}},
           {"indeterminato", std::nullopt, {S::Indeterminato, 0}},
           {"nessuno", 50, {S::Nessuno, 0}},
           {"", std::nullopt, {S::Nessuno, 0}},
           {"Percento", 50, {S::Nessuno, 0}},
           {"percento ", 50, {S::Nessuno, 0}},
           {"INDETERMINATO", std::nullopt, {S::Nessuno, 0}},
       }) {
    SCOPED_TRACE(c.stato + " " + (c.valore ? std::to_string(*c.valore) : "null"));
    EXPECT_EQ(indicatore(c.stato, c.valore), c.atteso);
  }
}

}  // namespace
}  // namespace tarno::files
