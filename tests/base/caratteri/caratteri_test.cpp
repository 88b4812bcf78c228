/*
 * Checks the ASCII case helpers and the hexadecimal helpers at their boundaries. Case mapping is
 * tried on all 256 byte values, caseless comparison on a table of pairs, and the id check on one
 * good id and near misses of it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tarno/caratteri/ascii.hpp"
#include "tarno/caratteri/esadecimale.hpp"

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
    // Upper and lower case lie 32 apart in ASCII: 'A' is 65, 'a' is 97. The cast keeps bytes from
    // 128 up comparable with b where char is signed.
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
  // The two prefix pairs catch a comparison that stops at the end of the shorter text.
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

TEST(Esadecimale, ByteEFormaDegliId) {
  // 0x00 and 0x0F show that leading zeros are kept, two digits per byte.
  const unsigned char byte[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(esadecimale(byte), "000fa5ff");
  EXPECT_EQ(esadecimale({}), "");

  const std::string buono = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(id_valido(buono));
  // In order: 31 characters, 33 characters, upper-case digits, a letter past f, and an empty text.
  for (const std::string& cattivo : {buono.substr(1), buono + "0", std::string("0123456789ABCDEF0123456789abcdef"),
                                     std::string("0123456789abcdeg0123456789abcdef"), std::string()})
    EXPECT_FALSE(id_valido(cattivo)) << cattivo;
}

}  // namespace
}  // namespace tarno::caratteri
