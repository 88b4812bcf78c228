// The packaged startup page (assets, media types, security policy) and the script injected at
// the start of every document.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "finti.hpp"
#include "tarno/crittografia/crittografia.hpp"
#include "tarno/shell/configurazione.hpp"
#include "tarno/web/risorse.hpp"

namespace tarno::shell {
namespace {

const std::filesystem::path SORGENTI = TARNO_SORGENTI;
const std::filesystem::path PONTE_UNITO = TARNO_PONTE_UNITO;  // the bridge's files joined by the build
const std::filesystem::path PROTOCOLLO_JS = TARNO_PROTOCOLLO_JS;  // the page protocol's script part

std::string base64(std::span<const std::uint8_t> byte) {
  static constexpr std::string_view ALFABETO =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string uscita;
  for (std::size_t i = 0; i < byte.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, byte.size() - i);
    std::uint32_t gruppo = 0;
    for (std::size_t k = 0; k < 3; ++k) gruppo = (gruppo << 8) | (k < n ? byte[i + k] : 0);
    for (std::size_t k = 0; k < 4; ++k)
      uscita += k <= n ? ALFABETO[(gruppo >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return uscita;
}

std::string sorgente_hash(std::string_view testo) {
  return "'sha256-" + base64(crittografia::sha256(testo).value()) + "'";
}

// "a b c; d e" -> {a: [b, c], d: [e]}; a repeated directive is recorded twice so it shows.
std::multimap<std::string, std::vector<std::string>> direttive(const std::string& politica) {
  std::multimap<std::string, std::vector<std::string>> m;
  std::stringstream tutto(politica);
  std::string parte;
  while (std::getline(tutto, parte, ';')) {
    std::stringstream parole(parte);
    std::string nome, sorgente;
    if (!(parole >> nome)) continue;
    std::vector<std::string> sorgenti;
    while (parole >> sorgente) sorgenti.push_back(sorgente);
    m.emplace(nome, std::move(sorgenti));
  }
  return m;
}

TEST(PaginaImpacchettata, PoliticaDiSicurezzaDellIndice) {
  auto r = risposta_risorsa("/index.html");
  ASSERT_TRUE(r.has_value());
  auto csp = prova::intestazione(*r, "content-security-policy");
  ASSERT_TRUE(csp.has_value());
  const auto d = direttive(*csp);

  std::set<std::string> nomi;
  for (const auto& [nome, _] : d) nomi.insert(nome);
  EXPECT_EQ(nomi, (std::set<std::string>{"default-src", "script-src", "style-src", "img-src", "connect-src"}));
  for (const auto& nome : nomi) EXPECT_EQ(d.count(nome), 1u) << nome;

  using V = std::vector<std::string>;
  EXPECT_EQ(d.find("default-src")->second, V{"'self'"});
  EXPECT_EQ(d.find("style-src")->second, (V{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(d.find("img-src")->second, (V{"'self'", "data:"}));
  EXPECT_EQ(d.find("connect-src")->second, V{"ipc://localhost"});

  // 'self' plus exactly one hash source: the digest of the script the page loads, as packaged.
  auto js = web::risorsa("/avvio.js");
  ASSERT_TRUE(js.has_value());
  const auto& script = d.find("script-src")->second;
  EXPECT_EQ(std::set<std::string>(script.begin(), script.end()),
            (std::set<std::string>{"'self'", sorgente_hash(js->contenuto)}));
  EXPECT_EQ(script.size(), 2u);
}

TEST(PaginaImpacchettata, QuattroFileConIlLoroTipoEIlContenutoDelleSorgenti) {
  struct Caso {
    std::string chiave;
    std::string tipo_prefisso;
  };
  std::set<std::string> chiavi;
  for (const auto& r : web::tabella_risorse()) chiavi.insert(std::string(r.chiave));
  EXPECT_EQ(chiavi, (std::set<std::string>{"/index.html", "/avvio.css", "/avvio.js", "/segno.svg"}));

  for (const auto& caso : {Caso{"/index.html", "text/html"}, Caso{"/avvio.css", "text/css"},
                           Caso{"/avvio.js", "text/javascript"}, Caso{"/segno.svg", "image/svg+xml"}}) {
    SCOPED_TRACE(caso.chiave);
    auto r = risposta_risorsa(caso.chiave);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->stato, 200);
    EXPECT_TRUE(r->tipo.starts_with(caso.tipo_prefisso)) << r->tipo;
    EXPECT_EQ(prova::testo_di(r->corpo), prova::leggi_file(SORGENTI / "web/avvio" / caso.chiave.substr(1)));
  }
}

TEST(PaginaImpacchettata, PercorsoSconosciutoNonDaNulla) {
  for (std::string percorso : {"/", "", "index.html", "/INDEX.HTML", "/index.html/", "/./index.html",
                               "/../index.html", "//index.html", "/index.html?x=1", "/ponte.js",
                               "/segno.svg.br"}) {
    SCOPED_TRACE(percorso);
    EXPECT_FALSE(risposta_risorsa(percorso).has_value());
  }
}

TEST(ScriptAvvio, MarcatoreSeguitoDalPonte) {
  const std::string marcatore = "window.__TARNO_GUSCIO__ = Object.freeze({ versione: '1.1.0' });\n";
  const std::string script = script_avvio();
  ASSERT_TRUE(script.starts_with(marcatore)) << script.substr(0, 120);
  const std::string ponte = script.substr(marcatore.size());
  EXPECT_EQ(ponte, prova::leggi_file(PONTE_UNITO));
  // The page protocol's values, then every file of the bridge's folder, in the one closure, whole.
  ASSERT_TRUE(ponte.starts_with("// Generated by the build from the parts below; do not edit.\n(function () {\n"));
  ASSERT_TRUE(ponte.ends_with("})();\n"));
  const auto valori = ponte.find("\n// protocollo.js\n" + prova::leggi_file(PROTOCOLLO_JS));
  EXPECT_NE(valori, std::string::npos);
  EXPECT_LT(valori, ponte.find("\n// inizio.js\n"));
  for (const auto& voce : std::filesystem::directory_iterator(SORGENTI / "web/bridge")) {
    SCOPED_TRACE(voce.path().filename().string());
    EXPECT_NE(ponte.find("\n// " + voce.path().filename().string() + "\n" + prova::leggi_file(voce.path())),
              std::string::npos);
  }
}

}  // namespace
}  // namespace tarno::shell
