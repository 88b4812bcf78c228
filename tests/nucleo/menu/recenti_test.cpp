/*
 * Checks the recent-files list and its JSON form without a store. Writing is strict and reading is
 * loose: one table fixes the exact bytes serializza_recenti gives and reads each text back,
 * another sets out what leggi_recenti takes and refuses. The other tests cover the name shown for
 * an entry, the order and cap kept by aggiungi, where recenti.json may lie, and saving. The models
 * named here are never created, and only the save test writes to disk.
 */
#include "tarno/menu/recenti.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aiuti/aiuti.hpp"
#include "tarno/sistema/percorsi.hpp"

namespace tarno::menu {
namespace {

using prova::CartellaProva;
using prova::leggi_file;
using prova::scrivi_file;

// A list from (UTF-8 path, time) pairs; each path made as the intake makes it (sistema::percorso_da_utf8).
Recenti lista(std::vector<std::pair<std::string, std::uint64_t>> voci) {
  Recenti r;
  // Fills voci directly and not through aggiungi, so order, times and duplicates stay just as the
  // test gives them.
  for (auto& [percorso, quando] : voci) r.voci.push_back(Voce{sistema::percorso_da_utf8(percorso), quando});
  return r;
}

TEST(FormatoScritto, ExactBytes) {
  struct Caso {
    const char* nome;
    Recenti recenti;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      {"empty list: three lines", {}, "{\n  \"voci\": []\n}"},
      {"one entry",
       lista({{"/m/a.stl", 1700000000}}),
       "{\n"
       "  \"voci\": [\n"
       "    {\n"
       "      \"percorso\": \"/m/a.stl\",\n"
       "      \"quando\": 1700000000\n"
       "    }\n"
       "  ]\n"
       "}"},
      {"two entries, extreme numbers",
       lista({{"/m/b.step", 18446744073709551615u}, {"/m/a.stl", 0}}),
       "{\n"
       "  \"voci\": [\n"
       "    {\n"
       "      \"percorso\": \"/m/b.step\",\n"
       "      \"quando\": 18446744073709551615\n"
       "    },\n"
       "    {\n"
       "      \"percorso\": \"/m/a.stl\",\n"
       "      \"quando\": 0\n"
       "    }\n"
       "  ]\n"
       "}"},
      {"escapes",
       lista({{std::string("/m/\"q\"\\b\b\t\n\f\r\x01\x1f\x1b\x7f/.stl", 22), 5}}),
       "{\n"
       "  \"voci\": [\n"
       "    {\n"
       "      \"percorso\": \"/m/\\\"q\\\"\\\\b\\b\\t\\n\\f\\r\\u0001\\u001f\\u001b\x7f/.stl\",\n"
       "      \"quando\": 5\n"
       "    }\n"
       "  ]\n"
       "}"},
      {"non-ASCII as UTF-8, slash not escaped",
       lista({{"/home/zoë/modèle 模型 \xF0\x9F\x94\xA9.3mf", 7}}),
       "{\n"
       "  \"voci\": [\n"
       "    {\n"
       "      \"percorso\": \"/home/zoë/modèle 模型 \xF0\x9F\x94\xA9.3mf\",\n"
       "      \"quando\": 7\n"
       "    }\n"
       "  ]\n"
       "}"},
  };
  for (const Caso& c : casi) {
    const auto testo = serializza_recenti(c.recenti);
    // Stops here on failure, because the next lines read the value.
    ASSERT_TRUE(testo) << c.nome;
    EXPECT_EQ(*testo, c.atteso) << c.nome;
    // Shows that the escapes are undone and that the order and the extreme times, 0 and
    // 18446744073709551615, survive.
    EXPECT_EQ(leggi_recenti(*testo), c.recenti) << c.nome << ": reads back";
  }
}

TEST(FormatoScritto, PathThatIsNotUnicodeCannotBeSerialised) {
  // One such path makes the whole call fail. Replacing the bad bytes would give the path of a
  // different file.
  EXPECT_EQ(serializza_recenti(Recenti{{Voce{prova::percorso_non_unicode("/m/caf", ".stl"), 1}}}).error(),
            ErroreSerializzazione::percorso_non_unicode);
}

// An array may stand for an object, with its elements in member order and their number exact. In
// [[["/m/a.stl",5]]] the outer array is the record, the next one is voci and the inner one an
// entry. A record therefore takes one element and an entry two, so [] and [[],[]] are refused.
TEST(FormatoLetto, LooserRules) {
  const Recenti a5 = lista({{"/m/a.stl", 5}});
  struct Caso {
    const char* nome;
    std::string testo;
    std::optional<Recenti> atteso;  // none: an error
  };
  // A time must be written as a plain integer from 0 to 18446744073709551615, so 5.0 and 5e0 fail
  // although they equal 5. The known members must each appear exactly once. Unknown ones are
  // skipped whole, even when a voci or percorso is nested inside them, and escaped keys are
  // decoded before they are compared.
  const std::vector<Caso> casi = {
      {"compact", R"({"voci":[{"percorso":"/m/a.stl","quando":5}]})", a5},
      {"any whitespace", " \t\r\n{ \"voci\" :\n[ {\"quando\":5 ,\"percorso\" : \"/m/a.stl\"} ] }\n\t ", a5},
      {"entries as arrays", R"({"voci":[["/m/a.stl",5],{"percorso":"/m/b.stl","quando":6}]})",
       lista({{"/m/a.stl", 5}, {"/m/b.stl", 6}})},
      {"whole record as an array", R"([[["/m/a.stl",5]]])", a5},
      {"unknown members skipped",
       R"({"versione":{"voci":[1,{"x":[[]]}]},"voci":[{"nota":null,"percorso":"/m/a.stl","extra":[-1,2.5,{"percorso":1}],"quando":5}],"z":-3})",
       a5},
      {"escaped key and value", R"({"vo\u0063i":[{"percorso":"\/m\/a.stl","quando":5}]})", a5},
      {"largest quando", R"({"voci":[["/m/a.stl",18446744073709551615]]})",
       lista({{"/m/a.stl", 18446744073709551615u}})},
      {"empty list", R"({"voci":[]})", Recenti{}},
      {"negative quando", R"({"voci":[{"percorso":"/m/a.stl","quando":-1}]})", std::nullopt},
      {"quando beyond 64 bits", R"({"voci":[["/m/a.stl",18446744073709551616]]})", std::nullopt},
      {"fractional quando", R"({"voci":[["/m/a.stl",5.0]]})", std::nullopt},
      {"exponent quando", R"({"voci":[["/m/a.stl",5e0]]})", std::nullopt},
      {"quando as text", R"({"voci":[["/m/a.stl","5"]]})", std::nullopt},
      {"missing percorso", R"({"voci":[{"quando":5}]})", std::nullopt},
      {"missing quando", R"({"voci":[{"percorso":"/m/a.stl"}]})", std::nullopt},
      {"missing voci", R"({"altro":[]})", std::nullopt},
      {"repeated percorso", R"({"voci":[{"percorso":"/m/a.stl","percorso":"/m/b.stl","quando":5}]})",
       std::nullopt},
      {"repeated quando", R"({"voci":[{"percorso":"/m/a.stl","quando":5,"quando":5}]})", std::nullopt},
      {"repeated voci", R"({"voci":[],"voci":[]})", std::nullopt},
      {"percorso not a string", R"({"voci":[{"percorso":1,"quando":5}]})", std::nullopt},
      {"voci not an array", R"({"voci":{}})", std::nullopt},
      {"entry array too short", R"({"voci":[["/m/a.stl"]]})", std::nullopt},
      {"entry array too long", R"({"voci":[["/m/a.stl",5,6]]})", std::nullopt},
      {"record array too long", R"([[],[]])", std::nullopt},
      {"record array empty", R"([])", std::nullopt},
      {"entry is a number", R"({"voci":[5]})", std::nullopt},
      {"trailing text", R"({"voci":[]} x)", std::nullopt},
      {"second value", R"({"voci":[]}{"voci":[]})", std::nullopt},
      {"truncated", R"({"voci":[["/m/a.stl",5])", std::nullopt},
      {"lone surrogate", R"({"voci":[["/m/\ud800.stl",5]]})", std::nullopt},
      {"empty text", "", std::nullopt},
      {"top-level scalar", "5", std::nullopt},
  };
  for (const Caso& c : casi) {
    const auto letto = leggi_recenti(c.testo);
    if (c.atteso) {
      ASSERT_TRUE(letto) << c.nome;
      EXPECT_EQ(*letto, *c.atteso) << c.nome;
    } else {
      // Any error will do for these cases. Only the one below is checked by its kind.
      EXPECT_FALSE(letto) << c.nome;
    }
  }
  // The bad byte sits in a member that would be skipped, yet the text is refused: the encoding
  // must be valid everywhere, not just in the parts that are used.
  EXPECT_EQ(leggi_recenti("{\"voci\":[],\"x\":\"\xFF\"}").error(), ErroreLetturaRecenti::testo_non_utf8);
}

TEST(NomeVoce, LastComponentWithReplacements) {
  struct Caso {
    std::string percorso;
    std::string nome;
  };
  // A separator at the end is ignored. E2 82 is a three-byte sequence cut short and gives a single
  // U+FFFD, not one for each byte. The root, ".." and the empty path have no file name and give
  // empty text.
  for (const Caso& c : {
           Caso{"/m/a.stl", "a.stl"},
           Caso{"/m/a.stl/", "a.stl"},
           Caso{"/m/modèle.step", "modèle.step"},
           Caso{"/m/a\\b.stl", prova::BARRA_INVERSA_SEPARA ? "b.stl" : "a\\b.stl"},
           Caso{"/m/caf\xE9.stl", "caf\xEF\xBF\xBD.stl"},
           Caso{"/m/\xE2\x82.stl", "\xEF\xBF\xBD.stl"},
           Caso{"/", ""},
           Caso{"/m/..", ""},
           Caso{"", ""},
       }) {
    EXPECT_EQ(nome_voce(sistema::percorso_da_utf8(c.percorso)), c.nome) << c.percorso;
  }
}

TEST(Aggiungi, SamePathMovesFirstAndSixteenthDropsTheOldest) {
  Recenti r;
  r.aggiungi("/m/a.stl", 1);
  r.aggiungi("/m/b.stl", 2);
  r.aggiungi("/m//a.stl/", 3);
  // Doubled and trailing separators do not make another file, so a moves to the front with time 3.
  // The entry takes the path as last given, with its trailing separator.
  EXPECT_EQ(r, lista({{"/m//a.stl/", 3}, {"/m/b.stl", 2}}));
  r.aggiungi("/m/A.stl", 4);
  EXPECT_EQ(r.voci.size(), prova::MAIUSCOLE_CONTANO ? 3u : 2u) << "letter case counts as the system's names do";

  Recenti pieno;
  // Times run from 100 to 115. Adding 15.stl pushes out 0.stl, which leaves 1.stl with 101 as the
  // last entry.
  for (int i = 0; i < 16; ++i) pieno.aggiungi("/m/" + std::to_string(i) + ".stl", 100 + i);
  ASSERT_EQ(pieno.voci.size(), MAX_VOCI);
  EXPECT_EQ(pieno.voci.front(), (Voce{"/m/15.stl", 115}));
  EXPECT_EQ(pieno.voci.back(), (Voce{"/m/1.stl", 101}));
}

TEST(PercorsoRecenti, OnlyInsideAKnownAbsoluteFolder) {
  // An absolute folder on any system: the root of the current folder ("/" or a drive's).
  const auto app = std::filesystem::current_path().root_path() / "c" / "id";
  EXPECT_EQ(percorso_recenti(app), app / "recenti.json");
  EXPECT_FALSE(percorso_recenti(std::nullopt));
  EXPECT_FALSE(percorso_recenti(std::filesystem::path()));
  // A relative folder is refused, since the file's place would then depend on the current
  // directory.
  EXPECT_FALSE(percorso_recenti(std::filesystem::path("c/id")));
}

TEST(SalvaRecenti, CreatesTheFolderAndLeavesOutPathsThatAreNotUnicode) {
  CartellaProva dir;
  // Neither config nor id exists yet, so the save has to create both levels.
  const auto file = dir / "config" / "id" / "recenti.json";
  const Voce non_unicode{prova::percorso_non_unicode("/m/caf", ".stl"), 1};
  Recenti tre = lista({{"/m/b.stl", 2}, {"/m/a.stl", 0}});
  // Goes between the two good entries, so the save must leave it out and still keep the one that
  // follows.
  tre.voci.insert(tre.voci.begin() + 1, non_unicode);
  salva_recenti(tre, file);
  EXPECT_EQ(leggi_file(file), *serializza_recenti(lista({{"/m/b.stl", 2}, {"/m/a.stl", 0}})));
  // With its only entry left out, the list is still written, so the file does not keep the two
  // entries of the previous save.
  salva_recenti(Recenti{{non_unicode}}, file);
  EXPECT_EQ(leggi_file(file), "{\n  \"voci\": []\n}");
  salva_recenti(lista({{"/m/a.stl", 0}}), std::nullopt);  // no file: nothing to do
}

}  // namespace
}  // namespace tarno::menu
