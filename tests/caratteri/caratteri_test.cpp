#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tarno/caratteri/ascii.hpp"

namespace tarno::caratteri {
namespace {

// Only ASCII letters change: UTF-8 sequences (whose bytes a locale could read as Latin-1
// letters) and every other byte stay as they are.
TEST(Ascii, SoloLeLettereAsciiCambiano) {
  std::string tutti;
  for (int b = 0; b < 256; ++b) tutti.push_back(static_cast<char>(b));
  const std::string basso = minuscolo(tutti), alto = maiuscolo(tutti);
  for (int b = 0; b < 256; ++b) {
    const bool maiuscola_ascii = b >= 'A' && b <= 'Z', minuscola_ascii = b >= 'a' && b <= 'z';
    EXPECT_EQ(static_cast<unsigned char>(basso[b]), maiuscola_ascii ? b + 32 : b) << b;
    EXPECT_EQ(static_cast<unsigned char>(alto[b]), minuscola_ascii ? b - 32 : b) << b;
  }
  EXPECT_EQ(minuscolo("Content-Type: ÀÉ.STL"), "content-type: ÀÉ.stl");
}

TEST(Ascii, UgualiSenzaMaiuscole) {
  struct Caso {
    std::string_view a, b;
    bool uguali;
  };
  for (const auto& c : std::vector<Caso>{{"Application/OCTET-stream", "application/octet-stream", true},
                                          {"", "", true},
                                          {"inline", "inlinex", false},
                                          {"inlin", "inline", false},
                                          {"\xC3\x80", "\xC3\xA0", false},  // À and à: not ASCII
                                          {"%2E", "%2e", true},
                                          {"[", "{", false}}) {  // 0x5B and 0x7B differ by 32 too
    EXPECT_EQ(uguali_senza_maiuscole(c.a, c.b), c.uguali) << c.a << " ~ " << c.b;
  }
}

}  // namespace
}  // namespace tarno::caratteri
