// Where paths meet text: non-ASCII names through real files, written and read back by the stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tarno/sistema/percorsi.hpp"
#include "tarno/files/scrittura.hpp"
#include "tarno/prova/file.hpp"

namespace tarno::files {
namespace {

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
    const auto percorso = cartella.percorso() / sistema::percorso_da_utf8(nome);
    ASSERT_TRUE(scrivi_atomico(percorso, nome)) << nome;
    EXPECT_EQ(prova::leggi_file(percorso), nome);
    EXPECT_EQ(sistema::utf8_da_percorso(percorso.filename()), nome);
    EXPECT_EQ(sistema::utf8_esatto(percorso.filename()), nome);
  }
  // The names as the system lists them read back as the same text.
  std::vector<std::string> elencati;
  for (const auto& e : std::filesystem::directory_iterator(cartella.percorso()))
    elencati.push_back(sistema::utf8_esatto(e.path().filename()).value_or("?"));
  std::ranges::sort(elencati);
  auto attesi = NOMI;
  std::ranges::sort(attesi);
  EXPECT_EQ(elencati, attesi);
}

TEST(Percorsi, TestoInteroComeCartella) {
  // A whole UTF-8 path, folders included, as the recent-files list stores it.
  prova::CartellaProva cartella;
  const std::string testo = sistema::utf8_da_percorso(cartella.percorso()) + "/cart\xC3\xA8lla/gi\xC3\xB9.stl";
  const auto percorso = sistema::percorso_da_utf8(testo);
  std::filesystem::create_directories(percorso.parent_path());
  ASSERT_TRUE(scrivi_atomico(percorso, "x"));
  EXPECT_TRUE(std::filesystem::is_regular_file(cartella.percorso() / sistema::percorso_da_utf8("cart\xC3\xA8lla") /
                                               sistema::percorso_da_utf8("gi\xC3\xB9.stl")));
  EXPECT_EQ(percorso.filename(), sistema::percorso_da_utf8("gi\xC3\xB9.stl"));
}

}  // namespace
}  // namespace tarno::files
