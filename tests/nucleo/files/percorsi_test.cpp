// Where paths meet text: UTF-16 and UTF-8, and non-ASCII names through real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tarno/files/percorsi.hpp"
#include "tarno/files/scrittura.hpp"
#include "tarno/files/utf8.hpp"
#include "tarno/prova/file.hpp"

namespace tarno::files {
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

// Names that the ANSI code page of a Western system cannot hold, or holds differently.
const std::vector<std::string> NOMI = {
    "gi\xC3\xB9.stl",                                 // giù
    "\xE2\x82\xAC \xC3\x9F\xC3\xA8.obj",              // € ßè
    "\xE6\xA8\xA1\xE5\x9E\x8B.3mf",                   // 模型
    "\xD0\xBC\xD0\xBE\xD0\xB4\xD0\xB5\xD0\xBB\xD1\x8C.ply",  // модель
    "\xF0\x9F\x98\x80.glb",                           // outside the BMP
};

TEST(Percorsi, NomiNonAsciiSuFileVeri) {
  prova::CartellaProva cartella;
  for (const auto& nome : NOMI) {
    const auto percorso = cartella.percorso() / percorso_da_utf8(nome);
    ASSERT_TRUE(scrivi_atomico(percorso, nome)) << nome;
    EXPECT_EQ(prova::leggi_file(percorso), nome);
    EXPECT_EQ(utf8_da_percorso(percorso.filename()), nome);
    EXPECT_EQ(utf8_esatto(percorso.filename()), nome);
  }
  // The names as the system lists them read back as the same text.
  std::vector<std::string> elencati;
  for (const auto& e : std::filesystem::directory_iterator(cartella.percorso()))
    elencati.push_back(utf8_esatto(e.path().filename()).value_or("?"));
  std::ranges::sort(elencati);
  auto attesi = NOMI;
  std::ranges::sort(attesi);
  EXPECT_EQ(elencati, attesi);
}

TEST(Percorsi, TestoInteroComeCartella) {
  // A whole UTF-8 path, folders included, as the recent-files list stores it.
  prova::CartellaProva cartella;
  const std::string testo = utf8_da_percorso(cartella.percorso()) + "/cart\xC3\xA8lla/gi\xC3\xB9.stl";
  const auto percorso = percorso_da_utf8(testo);
  std::filesystem::create_directories(percorso.parent_path());
  ASSERT_TRUE(scrivi_atomico(percorso, "x"));
  EXPECT_TRUE(std::filesystem::is_regular_file(cartella.percorso() / percorso_da_utf8("cart\xC3\xA8lla") /
                                               percorso_da_utf8("gi\xC3\xB9.stl")));
  EXPECT_EQ(percorso.filename(), percorso_da_utf8("gi\xC3\xB9.stl"));
}

}  // namespace
}  // namespace tarno::files
