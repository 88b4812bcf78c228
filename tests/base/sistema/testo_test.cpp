// UTF-8 ↔ UTF-16: well-formed text both ways, and what cannot be carried becomes U+FFFD (or, asked
// for the exact form, nothing).
#include <gtest/gtest.h>

#include <string>

#include "tarno/sistema/utf8.hpp"

namespace tarno::sistema {
namespace {

struct Caso16 {
  std::u16string utf16;
  std::string utf8;         // with U+FFFD for what UTF-8 cannot carry
  bool esatto;              // whether the exact form exists
};

TEST(Utf16, VersoUtf8) {
  const Caso16 casi[] = {
      {u"", "", true},
      {u"modello.stl", "modello.stl", true},
      {u"gi\u00F9 \u20AC.stl", "gi\xC3\xB9 \xE2\x82\xAC.stl", true},
      {u"\U0001F600", "\xF0\x9F\x98\x80", true},                      // a surrogate pair
      {u"a\xD83D" "b", "a\xEF\xBF\xBD" "b", false},                   // a high surrogate alone
      {u"a\xDE00", "a\xEF\xBF\xBD", false},                           // a low surrogate alone
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", false},           // a pair in the wrong order
      {u"\xD83D", "\xEF\xBF\xBD", false},                             // cut off at the end
  };
  for (const auto& c : casi) {
    EXPECT_EQ(utf8_da_utf16(c.utf16), c.utf8) << c.utf8;
    const auto esatto = utf8_da_utf16_esatto(c.utf16);
    EXPECT_EQ(esatto.has_value(), c.esatto) << c.utf8;
    if (c.esatto) {
      EXPECT_EQ(*esatto, c.utf8);
      EXPECT_TRUE(utf16_da_utf8(c.utf8) == c.utf16) << c.utf8;  // and back
    }
  }
}

TEST(Utf16, DaUtf8MalFormato) {
  EXPECT_TRUE(utf16_da_utf8("a\xE2\x82z") == u"a\uFFFDz");
  EXPECT_TRUE(utf16_da_utf8("\xC0\xAF") == u"\uFFFD\uFFFD");  // overlong
  EXPECT_TRUE(utf16_da_utf8("\xED\xA0\x80") == u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

}  // namespace
}  // namespace tarno::sistema
