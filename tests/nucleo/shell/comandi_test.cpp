// The command table, the permission names, argument decoding and the raw-body header rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "tarno/shell/comandi.hpp"

namespace tarno::shell {
namespace {

// Checks the shell's command table against a separately written list, then the functions that
// search it, name its permissions and decode what a request carries. The table tests walk
// comandi() and look each entry up in the list, so a listed command not yet in the table passes,
// while an unlisted or differently set one fails. The argument and header tests build an
// Invocazione by hand and call the decoding functions directly, without running a command. No test
// changes shared state, so their order does not matter.
struct Atteso {
  Pagine pagine;
  Esecuzione esecuzione;
};

// The eleven commands, who may call each and where each runs. Some join the table later, so
// the table is checked against this list rather than for its size.
const std::map<std::string, Atteso, std::less<>>& undici() {
  // One static map for all calls: the test below takes an iterator from one call and compares it
  // with end() from another, which is valid only within the same container.
  static const std::map<std::string, Atteso, std::less<>> tabella = {
      {"apri_recente", {Pagine::Remote, Esecuzione::Sincrona}},
      {"apri_viewer", {Pagine::Locali, Esecuzione::Sincrona}},
      {"avanzamento", {Pagine::Remote, Esecuzione::Sincrona}},
      {"cache_leggi", {Pagine::Remote, Esecuzione::Sincrona}},
      {"cache_scrivi", {Pagine::Remote, Esecuzione::Differita}},
      {"contenuto_file", {Pagine::Remote, Esecuzione::Sincrona}},
      {"file_in_attesa", {Pagine::Remote, Esecuzione::Sincrona}},
      {"nessun_percorso", {Pagine::Remote, Esecuzione::Sincrona}},
      {"recenti_elenco", {Pagine::Remote, Esecuzione::Sincrona}},
      {"salva_modello", {Pagine::Remote, Esecuzione::Differita}},
      {"verifica_connessione", {Pagine::Locali, Esecuzione::Asincrona}},
  };
  return tabella;
}

TEST(TabellaComandi, OgniVoceEUnoDegliUndiciConPagineEFiloGiusti) {
  // An empty table would let the loop pass without checking anything.
  ASSERT_FALSE(comandi().empty());
  for (const auto& c : comandi()) {
    SCOPED_TRACE(std::string(c.nome));
    auto it = undici().find(c.nome);
    // Must stop the test here, since the next lines dereference the iterator.
    ASSERT_NE(it, undici().end()) << "comando fuori dalla tabella degli undici";
    EXPECT_EQ(c.pagine, it->second.pagine);
    EXPECT_EQ(c.esecuzione, it->second.esecuzione);
    // A deferred command starts and answers through its own entry point, the others return.
    EXPECT_EQ(c.esegui != nullptr, c.esecuzione != Esecuzione::Differita);
    EXPECT_EQ(c.avvia != nullptr, c.esecuzione == Esecuzione::Differita);
  }
}

TEST(TabellaComandi, OrdinataSenzaDoppioni) {
  const auto t = comandi();
  // Looks for a neighbouring pair that is not strictly ascending. Equal names count too: for "a",
  // "a" the predicate is !(a < a), which is true, so a duplicate fails like a wrong order. Strict
  // order between neighbours gives it for the whole table.
  EXPECT_TRUE(std::ranges::adjacent_find(t, [](const Comando& a, const Comando& b) {
                return !(a.nome < b.nome);
              }) == t.end());
}

TEST(TabellaComandi, RicercaEsattaDiOgniVoce) {
  for (const auto& c : comandi()) {
    SCOPED_TRACE(std::string(c.nome));
    const Comando* trovato = trova_comando(c.nome);
    ASSERT_NE(trovato, nullptr);
    // Compares addresses, not contents: the lookup must return the table's own element, and
    // comandi() must expose the same storage at every call.
    EXPECT_EQ(trovato, &c);
    // The lookup must not depend on the caller's buffer being the table's own.
    const std::string copia(c.nome);
    EXPECT_EQ(trova_comando(copia), &c);
  }
}

TEST(TabellaComandi, NomiQuasiUgualiNonTrovati) {
  using namespace std::string_view_literals;
  // Near misses in case, separator, length and encoding, plus names that would sort before and
  // after the table's entries. The sv suffix keeps the embedded NUL: that name has 15 characters,
  // whereas a plain literal would end at the NUL and become the valid 14-character name.
  for (std::string_view nome :
       {""sv, "File_In_Attesa"sv, "FILE_IN_ATTESA"sv, "file-in-attesa"sv, "file_in_attes"sv,
        "file_in_attesa "sv, " file_in_attesa"sv, "file_in_attesa/"sv, "%66ile_in_attesa"sv,
        "file_in_attesa\0"sv, "apri_viewerx"sv, "apri"sv, "zzz"sv, "plugin:event|listen"sv}) {
    SCOPED_TRACE(std::string(nome));
    EXPECT_EQ(trova_comando(nome), nullptr);
  }
}

TEST(Permessi, NomiConTrattini) {
  struct Caso {
    std::string_view comando;
    bool consenti;
    std::string_view atteso;
  };
  for (const auto& caso : {Caso{"file_in_attesa", true, "allow-file-in-attesa"},
                           Caso{"apri_recente", false, "deny-apri-recente"},
                           Caso{"apri_recente", true, "allow-apri-recente"},
                           Caso{"verifica_connessione", true, "allow-verifica-connessione"},
                           Caso{"cache_scrivi", false, "deny-cache-scrivi"}}) {
    EXPECT_EQ(permesso(caso.comando, caso.consenti), caso.atteso);
  }
}

TEST(Permessi, OgniComandoHaDuePermessiDistinti) {
  // Shared by all the commands, so it also catches two different commands that map to one
  // permission name.
  std::set<std::string> visti;
  for (const auto& c : comandi()) {
    const auto si = permesso(c.nome, true), no = permesso(c.nome, false);
    EXPECT_EQ(si.find('_'), std::string::npos) << si;
    EXPECT_TRUE(visti.insert(si).second) << si;
    EXPECT_TRUE(visti.insert(no).second) << no;
  }
}

Invocazione con_json(std::string comando, std::string_view json) {
  return Invocazione{std::move(comando), Json::parse(json), {}, "main"};
}

TEST(Argomenti, InteroSenzaSegno) {
  struct Caso {
    std::string_view corpo;
    std::optional<std::uint64_t> atteso;
  };
  // The full unsigned range is accepted, up to 2^64 - 1, which a detour through a double would
  // round. Nothing is converted: text, fractions and booleans are errors, and a missing key must
  // stay distinct from a valid 0.
  for (const auto& caso : {
           Caso{R"({"gettone":7})", 7},
           Caso{R"({"gettone":0})", 0},
           Caso{R"({"gettone":18446744073709551615})", UINT64_MAX},
           Caso{R"({"altro":1,"gettone":3})", 3},
           Caso{R"({"gettone":"7"})", std::nullopt},
           Caso{R"({"gettone":-1})", std::nullopt},
           Caso{R"({"gettone":1.5})", std::nullopt},
           Caso{R"({"gettone":true})", std::nullopt},
           Caso{R"({"gettone":null})", std::nullopt},
           Caso{R"({"gettone":[1]})", std::nullopt},
           Caso{R"({"Gettone":7})", std::nullopt},
           Caso{R"({})", std::nullopt},
       }) {
    SCOPED_TRACE(std::string(caso.corpo));
    auto inv = con_json("contenuto_file", caso.corpo);
    auto v = argomento_intero(inv, "gettone");
    if (caso.atteso) {
      // The streamed message is evaluated only on failure, so error() is not called on a result
      // holding a value.
      ASSERT_TRUE(v.has_value()) << v.error();
      EXPECT_EQ(*v, *caso.atteso);
    } else {
      ASSERT_FALSE(v.has_value());
      // The channel's argument error names the key and the command.
      EXPECT_NE(v.error().find("gettone"), std::string::npos) << v.error();
      EXPECT_NE(v.error().find("contenuto_file"), std::string::npos) << v.error();
    }
  }
}

TEST(Argomenti, TestoEdErroreSuCorpoGrezzo) {
  auto buona = con_json("cache_leggi", R"({"chiave":"modello:1"})");
  // Equal only if the result holds a value, so an error fails here too.
  EXPECT_EQ(argomento_testo(buona, "chiave"), std::string("modello:1"));
  EXPECT_FALSE(argomento_testo(con_json("cache_leggi", R"({"chiave":5})"), "chiave").has_value());
  EXPECT_FALSE(argomento_testo(con_json("cache_leggi", R"({})"), "chiave").has_value());

  // The body holds bytes instead of a Json value; both readers must answer with an error.
  Invocazione grezza{"cache_leggi", Byte{'{', '}'}, {}, "main"};
  EXPECT_FALSE(argomento_testo(grezza, "chiave").has_value());
  grezza.comando = "contenuto_file";
  EXPECT_FALSE(argomento_intero(grezza, "gettone").has_value());
}

TEST(IntestazioniGrezze, SoloAsciiVisibileETabulazioni) {
  struct Caso {
    std::string valore;
    bool usabile;
  };
  // The 95 characters from space (32) to tilde (126), both ends included.
  const std::string tutti_visibili = [] {
    std::string s;
    for (char c = 32; c <= 126; ++c) s += c;
    return s;
  }();
  // The refused 0x1f and 0x7f sit just outside the accepted range; tab is the one exception below
  // it. Bytes from 0x80 up are negative where char is signed, so they test the comparison as well.
  // The explicit length 3 keeps the NUL inside the value; without it the string would be just "a",
  // which is usable.
  for (const auto& caso : {
           Caso{"modello:abc", true},
           Caso{"a\tb", true},
           Caso{tutti_visibili, true},
           Caso{"a\nb", false},
           Caso{"a\rb", false},
           Caso{std::string("a\0b", 3), false},
           Caso{"\x01", false},
           Caso{"\x1f", false},
           Caso{"\x7f", false},
           Caso{"\x80", false},
           Caso{"\xff", false},
           Caso{"caf\xc3\xa9", false},
       }) {
    SCOPED_TRACE(::testing::PrintToString(caso.valore));
    Invocazione inv{"cache_scrivi", Byte{1}, {{"tarno-chiave", caso.valore}}, "main"};
    auto v = intestazione_usabile(inv, "tarno-chiave");
    EXPECT_EQ(v.has_value(), caso.usabile);
    // The check above does not stop the test, so v is tested again before it is dereferenced. The
    // value must come back unchanged: the longest case starts with a space, which trimming would
    // lose.
    if (caso.usabile && v) {
      EXPECT_EQ(*v, caso.valore);
    }
  }
}

TEST(IntestazioniGrezze, AssenteOConAltroNome) {
  Invocazione inv{"cache_scrivi", Byte{1}, {{"tarno-formato", "stl"}, {"content-type", "application/octet-stream"}}, "main"};
  // An absent header gives no value, just like an unusable one, and the other headers present must
  // not stand in for it.
  EXPECT_FALSE(intestazione_usabile(inv, "tarno-chiave").has_value());
  EXPECT_EQ(intestazione_usabile(inv, "tarno-formato"), std::optional<std::string>("stl"));
}

}  // namespace
}  // namespace tarno::shell
