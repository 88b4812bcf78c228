// The page protocol's build step (incorpora costanti) on small sources, and the product's
// sources against the real one: its values are spelled in protocollo/protocollo.txt and nowhere
// else, but for the places listed below with their reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tarno/protocollo.hpp"
#include "tarno/protocollo/invocazione.hpp"
#include "tarno/prova/file.hpp"

namespace tarno::protocollo {
namespace {

namespace fs = std::filesystem;

struct Uscite {
  int stato;
  std::string hpp, js, errori;
};

Uscite genera(std::string_view sorgente) {
  prova::CartellaProva dir;
  prova::scrivi_file(dir / "p.txt", sorgente);
  const std::string comando = std::string("'") + TARNO_INCORPORA + "' costanti '" + (dir / "p.hpp").string() +
                              "' '" + (dir / "p.js").string() + "' '" + (dir / "p.txt").string() + "' 2>'" +
                              (dir / "errori").string() + "'";
  Uscite u{std::system(comando.c_str()), {}, {}, prova::leggi_file(dir / "errori")};
  if (fs::exists(dir / "p.hpp")) u.hpp = prova::leggi_file(dir / "p.hpp");
  if (fs::exists(dir / "p.js")) u.js = prova::leggi_file(dir / "p.js");
  return u;
}

TEST(Costanti, TestiNomiNumeriECommentiInEntrambeLeLingue) {
  const auto u = genera(
      "# The header, not a value's description.\n"
      "\n"
      "# The scheme.\n"
      "SCHEMA = \"ipc\"\n"
      "# The base,\n"
      "# in two lines.\n"
      "BASE = SCHEMA \"://\" \"localhost/\"\n"
      "STRANO = \"a \\\"b\\\" \\\\ c\" SCHEMA\n"
      "SOGLIA = 8388608\n");
  ASSERT_EQ(u.stato, 0) << u.errori;
  for (const auto* riga : {"inline constexpr std::string_view SCHEMA = \"ipc\";\n",
                           "// The base,\n// in two lines.\ninline constexpr std::string_view BASE = \"ipc://localhost/\";\n",
                           "inline constexpr std::string_view STRANO = \"a \\\"b\\\" \\\\ cipc\";\n",
                           "inline constexpr std::uint64_t SOGLIA = 8388608;\n", "namespace tarno::protocollo {\n"})
    EXPECT_NE(u.hpp.find(riga), std::string::npos) << riga << "\n" << u.hpp;
  for (const auto* riga : {"var PROTOCOLLO = Object.freeze({\n", "  // The scheme.\n  SCHEMA: \"ipc\",\n",
                           "  // The base,\n  // in two lines.\n  BASE: \"ipc://localhost/\",\n",
                           "  STRANO: \"a \\\"b\\\" \\\\ cipc\",\n", "  SOGLIA: 8388608,\n"})
    EXPECT_NE(u.js.find(riga), std::string::npos) << riga << "\n" << u.js;
  // The file's own header describes no value.
  EXPECT_EQ(u.hpp.find("not a value"), std::string::npos);
  EXPECT_TRUE(u.js.ends_with("});\n"));
}

TEST(Costanti, UnaSorgenteSbagliataFermaLaBuildSenzaUscite) {
  struct Caso {
    const char* sorgente;
    const char* motivo;
  };
  for (const auto& caso : {Caso{"A = \"x\"\nA = \"y\"\n", "p.txt:2: nome ripetuto: A"},
                           Caso{"A = B \"x\"\n", "p.txt:1: nome non ancora dato: B"},
                           Caso{"N = 3\nA = \"x\" N\n", "p.txt:2: un numero non entra in un testo: N"},
                           Caso{"A = \"x\n", "p.txt:1: testo non chiuso"},
                           Caso{"A = \"\\n\"\n", "p.txt:1: sequenza non ammessa"},
                           Caso{"A = \"\xc3\xa8\"\n", "p.txt:1: solo ASCII visibile nei testi"},
                           Caso{"A \"x\"\n", "p.txt:1: atteso NOME = valore"},
                           Caso{"minuscolo = \"x\"\n", "p.txt:1: nome non valido: minuscolo"},
                           Caso{"A = \n", "p.txt:1: valore mancante"},
                           Caso{"N = 99999999999999999999\n", "p.txt:1: numero fuori misura"},
                           Caso{"N = 9007199254740993\n", "N: oltre i numeri esatti di JavaScript"}}) {
    SCOPED_TRACE(caso.sorgente);
    const auto u = genera(caso.sorgente);
    EXPECT_NE(u.stato, 0);
    EXPECT_NE(u.errori.find(caso.motivo), std::string::npos) << u.errori;
    EXPECT_TRUE(u.hpp.empty() && u.js.empty());
  }
}

// The real source's text values, read from the script part the build made from it.
std::map<std::string, std::string> valori_di_testo() {
  std::map<std::string, std::string> valori;
  std::istringstream righe(prova::leggi_file(TARNO_PROTOCOLLO_JS));
  static const std::regex voce(R"re(^  ([A-Z0-9_]+): "((?:[^"\\]|\\.)*)",$)re");
  std::smatch m;
  for (std::string riga; std::getline(righe, riga);)
    if (std::regex_match(riga, m, voce)) valori[m[1]] = std::regex_replace(m[2].str(), std::regex(R"(\\(.))"), "$1");
  return valori;
}

TEST(Costanti, LoScriptDellaBuildPortaIValoriDelloHeader) {
  const auto valori = valori_di_testo();
  // A sample across the kinds of value: joined texts, a header list, an error word.
  EXPECT_EQ(valori.at("BASE_COMANDI"), BASE_COMANDI);
  EXPECT_EQ(valori.at("INDIRIZZO_AVVIO"), INDIRIZZO_AVVIO);
  EXPECT_EQ(valori.at("INTESTAZIONI_AMMESSE"), INTESTAZIONI_AMMESSE);
  EXPECT_EQ(valori.at("ERRORE_NON_LEGGIBILE"), ERRORE_NON_LEGGIBILE);
  EXPECT_NE(prova::leggi_file(TARNO_PROTOCOLLO_JS).find("  RISPOSTA_IN_MEMORIA_MAX: " +
                                                        std::to_string(RISPOSTA_IN_MEMORIA_MAX) + ",\n"),
            std::string::npos);
}

// A string literal of the product's code that opens with a protocol value: the value spelled a
// second time. Comment lines are not looked at.
TEST(Costanti, IlProdottoNonLiScriveUnaSecondaVolta) {
  // Values too plain to be told from other uses of the same word.
  const std::set<std::string> comuni = {
      "SCHEMA_RISORSE",     "SCHEMA_COMANDI",   "HOST_SCHEMI",      "TIPO_JSON",         "TIPO_GREZZO",
      "VIA_MEMORIA",        "DISCO_ATTENDI",    "DISCO_DEPOSITA",   "DISCO_CONSEGNE",    "MESSAGGIO_CONSEGNA",
      "MESSAGGIO_LETTURA",  "MESSAGGIO_MANCATA", "MESSAGGIO_DEPOSITO", "MESSAGGIO_SCARTA", "MESSAGGIO_ESITO",
      "MESSAGGIO_FIRMA"};
  // Places that keep their own spelling, and why.
  const std::set<std::pair<std::string, std::string>> ammessi = {
      // The startup page is a packaged page of its own, with its own script hash: it takes no
      // part of the build's scripts.
      {"web/avvio/avvio.js", "GLOBALE_INVOCAZIONE"},
      // cache_scrivi's own refusal among its five other texts; the page does not look into it.
      {"nucleo/files/src/cache.cpp", "ERRORE_TROPPO_GRANDE"},
      // The startup page again (a packaged page of its own): the fragment it is brought back with.
      {"web/avvio/avvio.js", "FRAMMENTO_NON_CARICATO"},
  };
  std::vector<std::pair<std::string, std::string>> valori;
  for (const auto& [nome, valore] : valori_di_testo())
    if (!comuni.contains(nome)) valori.emplace_back(nome, valore);
  ASSERT_GT(valori.size(), 15u);

  const fs::path radice = TARNO_SORGENTI;
  std::vector<std::string> trovati;
  for (const char* cartella : {"nucleo", "piattaforma", "web", "programmi"}) {
    for (const auto& voce : fs::recursive_directory_iterator(radice / cartella)) {
      const auto est = voce.path().extension();
      if (!voce.is_regular_file() || (est != ".cpp" && est != ".hpp" && est != ".js" && est != ".html" && est != ".in"))
        continue;
      const std::string relativo = fs::relative(voce.path(), radice).generic_string();
      std::istringstream righe(prova::leggi_file(voce.path()));
      int n = 0;
      for (std::string riga; std::getline(righe, riga);) {
        ++n;
        const auto inizio = riga.find_first_not_of(" \t");
        if (inizio == std::string::npos || riga.compare(inizio, 2, "//") == 0 || riga[inizio] == '*') continue;
        for (const auto& [nome, valore] : valori) {
          if (ammessi.contains({relativo, nome})) continue;
          if (riga.find('"' + valore) != std::string::npos || riga.find('\'' + valore) != std::string::npos)
            trovati.push_back(relativo + ":" + std::to_string(n) + " " + nome);
        }
      }
    }
  }
  EXPECT_TRUE(trovati.empty()) << [&] {
    std::string s;
    for (const auto& t : trovati) s += t + "\n";
    return s;
  }();
}

// The invocation script as both backends inject it: the secret in every place that holds the
// place holder (the Windows script joins parts that each read it), nothing else touched.
TEST(Segreto, ScrittoOgniVoltaCheLoScriptLoAttende) {
  const std::string s(SEGRETO_INVOCAZIONE);
  struct Caso {
    std::string script, atteso;
  };
  for (const auto& [script, atteso] : {
           Caso{"", ""},
           Caso{"nessuno", "nessuno"},
           Caso{"a = '" + s + "';", "a = 'f00d';"},
           Caso{"'" + s + "' + '" + s + "'", "'f00d' + 'f00d'"},
           Caso{s + s, "f00df00d"},
           Caso{s.substr(0, s.size() - 1), s.substr(0, s.size() - 1)},  // cut short: not the place holder
       }) {
    EXPECT_EQ(con_segreto(script, "f00d"), atteso) << script;
  }
  // A secret that reads like the place holder is written once, never looked into again.
  EXPECT_EQ(con_segreto("x" + s + "y", s), "x" + s + "y");
}

// The page protocol's object carries the place holder where the invocation script reads the
// secret (PROTOCOLLO.SEGRETO_INVOCAZIONE): once the shell writes the secret there, the object's
// value is the secret and no place holder is left.
TEST(Segreto, IlPrologoDegliScriptLoPortaUnaVolta) {
  const std::string js = prova::leggi_file(TARNO_PROTOCOLLO_JS);
  const std::string scritto = con_segreto(js, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(scritto.find(SEGRETO_INVOCAZIONE), std::string::npos);
  EXPECT_NE(scritto.find("  SEGRETO_INVOCAZIONE: \"0123456789abcdef0123456789abcdef\",\n"), std::string::npos);
}

}  // namespace
}  // namespace tarno::protocollo
