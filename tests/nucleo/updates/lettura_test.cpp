// Versions and the release manifest.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarno/updates/manifesto.hpp"
#include "tarno/updates/versione.hpp"

namespace tarno::updates {
namespace {

// Checks the two parsers that read what a release declares: strict version texts, with their
// ordering, and the JSON manifest that pairs a version with a package per platform. Valid input is
// compared field by field, and refused input by an empty optional or an exact error. The manifest
// tests build their text with `manifesto`, and a manifest without the requested platform counts as
// valid, just without a package.
TEST(Versione, LetturaStretta) {
  struct Caso {
    const char* testo;
    std::optional<Versione> attesa;
  };
  // Each part is a plain decimal of at most nine digits, so the largest, 999999999, fits a signed
  // 32-bit integer. A lone 0 is accepted but a leading zero is not, which leaves one spelling for
  // each version.
  const Caso casi[] = {
      {"1.1.0", Versione{1, 1, 0}},
      {"0.0.0", Versione{0, 0, 0}},
      {"10.20.300", Versione{10, 20, 300}},
      {"999999999.0.1", Versione{999999999, 0, 1}},
      {"1000000000.0.0", std::nullopt},  // ten digits
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.", std::nullopt},
      {".1.2", std::nullopt},
      {"1..2", std::nullopt},
      {"01.2.3", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"1.-2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(leggi_versione(c.testo), c.attesa) << c.testo;
}

TEST(Versione, ConfrontoNumerico) {
  // Dereferences without a check: pass only texts that `leggi_versione` accepts.
  const auto v = [](const char* t) { return *leggi_versione(t); };
  EXPECT_LT(v("1.1.0"), v("1.2.0"));
  EXPECT_LT(v("1.9.0"), v("1.10.0"));  // numbers, not text
  EXPECT_LT(v("1.1.9"), v("1.1.10"));
  EXPECT_LT(v("1.99.99"), v("2.0.0"));
  EXPECT_EQ(v("1.1.0"), v("1.1.0"));
  // Writing a version out gives back the text it was read from, including the two-digit part.
  EXPECT_EQ(v("1.10.0").testo(), "1.10.0");
}

// The doubled backslashes put the JSON escape \n, two characters, into the manifest. The parser
// turns each into a real line end, as the expected signature in the next test shows.
constexpr auto FIRMA = "untrusted comment: x\\nRUQ...\\ntrusted comment: t\\nAAA=\\n";

std::string manifesto(const std::string& versione, const std::string& piattaforme) {
  return R"({"version":)" + versione + R"(,"notes":"x","platforms":)" + piattaforme + "}";
}

TEST(Manifesto, VoceDellaPiattaforma) {
  // The other platform comes first, so taking the first entry instead of looking up the key would
  // return the wrong url.
  const auto m = leggi_manifesto(
      manifesto(R"("1.2.0")", std::string(R"({"windows-x86_64":{"url":"https://a/w.exe","signature":"w"},)") +
                                  R"("linux-x86_64":{"url":"https://a/l.tar.gz","signature":")" + FIRMA + R"("}})"),
      PIATTAFORMA_LINUX);
  ASSERT_TRUE(m) << descrizione(m.error());
  EXPECT_EQ(m->versione, (Versione{1, 2, 0}));
  ASSERT_TRUE(m->pacchetto);
  EXPECT_EQ(m->pacchetto->url, "https://a/l.tar.gz");
  EXPECT_EQ(m->pacchetto->firma, "untrusted comment: x\nRUQ...\ntrusted comment: t\nAAA=\n");
}

TEST(Manifesto, SenzaVoceDellaPiattaformaNessunPacchetto) {
  const auto m = leggi_manifesto(
      manifesto(R"("1.2.0")", R"({"windows-x86_64":{"url":"https://a/w.exe","signature":"w"}})"),
      PIATTAFORMA_LINUX);
  // Success with an empty `pacchetto`: callers have to test both, since a readable manifest does
  // not promise a package.
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->pacchetto);
}

TEST(Manifesto, AnnidamentoProfondoSenzaRicorsione) {
  const std::string voce = R"({"linux-x86_64":{"url":"https://a/l","signature":"s"}})";
  // Inserting at 1 lands just after the opening brace and adds an unknown member holding 200000
  // nested arrays. A parser that recursed once per level could exhaust the stack; here the member
  // is skipped and the package still found.
  const auto m = leggi_manifesto(manifesto(R"("1.2.0")", voce).insert(1, R"("x":)" + std::string(200000, '[') +
                                                                        std::string(200000, ']') + ","),
                                 PIATTAFORMA_LINUX);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->pacchetto);
}

TEST(Manifesto, Rifiuti) {
  const std::string voce = R"({"linux-x86_64":{"url":"https://a/l","signature":"s"}})";
  struct Caso {
    std::string testo;
    ErroreManifesto atteso;
  };
  // Three kinds of refusal. `Json` covers text that is not strict JSON, including trailing text,
  // comments and the byte 0xff, which is never valid UTF-8. `Versione` covers a version that is
  // missing, not a string or not in the strict form. `Struttura` covers a wrong root, missing or
  // mistyped platforms, and an entry without both url and signature as strings.
  const Caso casi[] = {
      {"", ErroreManifesto::Json},
      {"{", ErroreManifesto::Json},
      {manifesto(R"("1.2.0")", voce) + " x", ErroreManifesto::Json},
      {"{\"version\":\"1.2.0\",\"platforms\":{},\"x\":\"\xff\"}", ErroreManifesto::Json},
      {"{\"version\":\"1.2.0\" /* c */,\"platforms\":{}}", ErroreManifesto::Json},
      {"[]", ErroreManifesto::Struttura},
      {R"("1.2.0")", ErroreManifesto::Struttura},
      {R"({"platforms":{}})", ErroreManifesto::Versione},
      {manifesto("1.2", voce), ErroreManifesto::Versione},
      {manifesto(R"("1.2")", voce), ErroreManifesto::Versione},
      {manifesto(R"("v1.2.0")", voce), ErroreManifesto::Versione},
      {R"({"version":"1.2.0"})", ErroreManifesto::Struttura},
      {manifesto(R"("1.2.0")", "[]"), ErroreManifesto::Struttura},
      {manifesto(R"("1.2.0")", R"({"linux-x86_64":"https://a/l"})"), ErroreManifesto::Struttura},
      {manifesto(R"("1.2.0")", R"({"linux-x86_64":{"url":"https://a/l"}})"), ErroreManifesto::Struttura},
      {manifesto(R"("1.2.0")", R"({"linux-x86_64":{"signature":"s"}})"), ErroreManifesto::Struttura},
      {manifesto(R"("1.2.0")", R"({"linux-x86_64":{"url":1,"signature":"s"}})"), ErroreManifesto::Struttura},
      {manifesto(R"("1.2.0")", R"({"linux-x86_64":{"url":"https://a/l","signature":null}})"), ErroreManifesto::Struttura},
  };
  for (const auto& c : casi) {
    const auto m = leggi_manifesto(c.testo, PIATTAFORMA_LINUX);
    // Stops at the first accepted text, because `error()` may not be read from a result that holds
    // a value. The message shows at most 120 characters of the input.
    ASSERT_FALSE(m) << c.testo.substr(0, 120);
    EXPECT_EQ(m.error(), c.atteso) << c.testo.substr(0, 120);
  }
}

}  // namespace
}  // namespace tarno::updates
