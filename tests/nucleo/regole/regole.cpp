#include <gtest/gtest.h>

#include "tarno/impostazioni.hpp"
#include "tarno/regole/regole.hpp"

namespace {

namespace regole = tarno::regole;
namespace url = tarno::url;
using regole::Navigazione;

// The release values, whatever the build under test was configured with.
constexpr regole::Impostazioni RILASCIO{"https://www.tarno.example/viewer-3d",
                                        {"www.tarno.example", "tarno.example"}};

struct Caso {
  const char* indirizzo;
  Navigazione attesa;
  bool nel_visore;
  bool sito_consentito;
};

constexpr auto I = Navigazione::Interna;
constexpr auto B = Navigazione::NelBrowser;
constexpr auto X = Navigazione::Bloccata;

TEST(Classifica, RegoleDelVisore) {
  const Caso casi[] = {
      // The viewer, its query and fragment, deeper paths.
      {"https://www.tarno.example/viewer-3d/viewer?desktop=1", I, true, true},
      {"https://www.tarno.example/viewer-3d/viewer?desktop=1#m", I, true, true},
      {"https://www.tarno.example/viewer-3d/", I, true, true},
      {"https://www.tarno.example/viewer-3d/modelli/a/b.html?x=1#y", I, true, true},
      {"https://www.tarno.example/viewer-3d/x/%2e%2e/viewer", I, true, true},
      // The base without its trailing slash, and look-alike paths: the maker's site, not the viewer.
      {"https://www.tarno.example/viewer-3d", B, false, true},
      {"https://www.tarno.example/viewer-3d?desktop=1", B, false, true},
      {"https://www.tarno.example/viewer-3dx/viewer", B, false, true},
      {"https://www.tarno.example/viewer-3d/%2e%2e/admin", B, false, true},
      {"https://www.tarno.example/", B, false, true},
      // Upper-case hosts are lower-cased by the parser.
      {"https://WWW.TARNO.EXAMPLE/viewer-3d/viewer", I, true, true},
      {"https://Www.Tarno.Example/prezzi", B, false, true},
      // Port 443 written out is no port; any other port is foreign.
      {"https://www.tarno.example:443/viewer-3d/viewer", I, true, true},
      {"https://www.tarno.example:443/prezzi", B, false, true},
      {"https://www.tarno.example:8443/viewer-3d/viewer", X, false, false},
      {"https://www.tarno.example:8443/prezzi", X, false, false},
      // http is neither the viewer nor the site.
      {"http://www.tarno.example/viewer-3d/viewer", X, false, false},
      {"http://www.tarno.example/prezzi", X, false, false},
      {"http://www.tarno.example:443/viewer-3d/viewer", X, false, false},
      // The bare domain: on the site, never the viewer.
      {"https://tarno.example/viewer-3d/viewer", B, false, true},
      {"https://TARNO.example/", B, false, true},
      // A user name: the viewer test ignores credentials, the site test does not.
      {"https://utente@www.tarno.example/prezzi", X, false, false},
      {"https://utente:segreto@www.tarno.example/viewer-3d/viewer", I, true, false},
      // Other hosts and schemes.
      {"https://www.tarno.example.altro.example/viewer-3d/", X, false, false},
      {"https://altro.example/viewer-3d/viewer", X, false, false},
      {"https://www.tarno.example@altro.example/viewer-3d/", X, false, false},
      {"wss://www.tarno.example/viewer-3d/", X, false, false},
      {"about:blank", I, false, false},
      {"about:srcdoc", I, false, false},
      {"blob:https://www.tarno.example/6f1c-9a", I, false, false},
      {"blob:null/6f1c-9a", I, false, false},
      {"data:text/html,<p>x</p>", X, false, false},
      {"file:///etc/passwd", X, false, false},
      {"javascript:alert(1)", X, false, false},
      {"mailto:info@tarno.example", X, false, false},
      // The shell's own pages, in both forms.
      {"tarno://localhost/index.html", I, false, false},
      {"tarno://localhost/", I, false, false},
      {"TARNO://localhost/avvio.js", I, false, false},
      {"tarno://LOCALHOST/index.html", X, false, false},  // an opaque host keeps its case
      {"tarno://altro/index.html", X, false, false},
      {"tarno:index.html", X, false, false},
      // Without an asset host of the backend (Linux: none), that name is any local server's.
      {"http://tarno.localhost/index.html", X, false, false},
      {"https://tarno.localhost/index.html", X, false, false},
      {"http://tarno.localhost:8080/", X, false, false},
      {"ftp://tarno.localhost/", X, false, false},
      {"https://x.tarno.localhost/", X, false, false},
  };
  for (const auto& c : casi) {
    const auto u = url::analizza(c.indirizzo);
    ASSERT_TRUE(u.has_value()) << c.indirizzo;
    EXPECT_EQ(regole::classifica(*u, RILASCIO), c.attesa) << c.indirizzo;
    EXPECT_EQ(regole::nel_visore(*u, RILASCIO), c.nel_visore) << c.indirizzo;
    EXPECT_EQ(regole::sito_consentito(*u, RILASCIO), c.sito_consentito) << c.indirizzo;
  }
}

// A backend that reports the shell's pages under an http(s) host names it: only that host, on
// any port, in http or https, is the shell's own.
TEST(Classifica, HostDelleRisorseDelBackend) {
  regole::Impostazioni imp = RILASCIO;
  imp.host_risorse = "tarno.localhost";
  const std::pair<const char*, Navigazione> casi[] = {
      {"http://tarno.localhost/index.html", I},
      {"https://tarno.localhost/index.html", I},
      {"https://TARNO.LOCALHOST:8080/x", I},
      {"ftp://tarno.localhost/", X},
      {"https://x.tarno.localhost/", X},
      {"https://altro.localhost/", X},
      {"tarno://localhost/index.html", I},
  };
  for (const auto& [indirizzo, attesa] : casi) {
    const auto u = url::analizza(indirizzo);
    ASSERT_TRUE(u.has_value()) << indirizzo;
    EXPECT_EQ(regole::classifica(*u, imp), attesa) << indirizzo;
  }
  EXPECT_TRUE(regole::impostazioni_build().host_risorse.empty());
}

TEST(Indirizzi, DerivatiDallaBase) {
  const auto base = regole::base_visore(RILASCIO);
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(base->href(), "https://www.tarno.example/viewer-3d/");
  EXPECT_EQ(regole::indirizzo_visore(RILASCIO)->href(),
            "https://www.tarno.example/viewer-3d/viewer?desktop=1");
  EXPECT_EQ(regole::indirizzo_salute(RILASCIO)->href(), "https://www.tarno.example/viewer-3d/api/health");
  EXPECT_EQ(regole::indirizzo_browser(RILASCIO), "https://www.tarno.example/viewer-3d/viewer");
  EXPECT_EQ(regole::indirizzo_mostrato(RILASCIO), "www.tarno.example/viewer-3d");
  EXPECT_EQ(regole::origine_visore(RILASCIO), "https://www.tarno.example");
  // The derived addresses are themselves under the viewer.
  EXPECT_EQ(regole::classifica(*regole::indirizzo_visore(RILASCIO), RILASCIO), Navigazione::Interna);
  EXPECT_EQ(regole::classifica(*regole::indirizzo_salute(RILASCIO), RILASCIO), Navigazione::Interna);
  // The browser address, parsed, is under the viewer as well (the system browser gets it).
  EXPECT_TRUE(regole::nel_visore(*url::analizza(regole::indirizzo_browser(RILASCIO)), RILASCIO));
}

TEST(Indirizzi, BaseConPortaEsplicita) {
  constexpr regole::Impostazioni locale{"https://localhost:8443/viewer-3d", {"localhost", "127.0.0.1"}};
  EXPECT_EQ(regole::origine_visore(locale), "https://localhost:8443");
  EXPECT_EQ(regole::indirizzo_mostrato(locale), "localhost:8443/viewer-3d");
  EXPECT_EQ(regole::indirizzo_visore(locale)->href(), "https://localhost:8443/viewer-3d/viewer?desktop=1");
  const auto dentro = url::analizza("https://localhost:8443/viewer-3d/viewer?desktop=1");
  const auto altra_porta = url::analizza("https://localhost/viewer-3d/viewer?desktop=1");
  EXPECT_EQ(regole::classifica(*dentro, locale), Navigazione::Interna);
  EXPECT_FALSE(regole::nel_visore(*altra_porta, locale));
  EXPECT_EQ(regole::classifica(*altra_porta, locale), Navigazione::NelBrowser);
}

TEST(Indirizzi, Errori) {
  EXPECT_EQ(regole::testo(regole::Errore::BaseNonValida), "base del visore non valida");
  EXPECT_EQ(regole::testo(regole::Errore::IndirizzoVisore), "indirizzo del visore");
  EXPECT_EQ(regole::testo(regole::Errore::IndirizzoSalute), "indirizzo di salute");

  constexpr regole::Impostazioni rotta{"https://www.tarno.example:99999/viewer-3d",
                                       {"www.tarno.example", "tarno.example"}};
  EXPECT_EQ(regole::base_visore(rotta).error(), regole::Errore::BaseNonValida);
  EXPECT_EQ(regole::indirizzo_visore(rotta).error(), regole::Errore::BaseNonValida);
  EXPECT_EQ(regole::indirizzo_salute(rotta).error(), regole::Errore::BaseNonValida);
  EXPECT_EQ(regole::origine_visore(rotta).error(), regole::Errore::BaseNonValida);
  // With no base nothing is under the viewer; the site test needs no base.
  const auto u = url::analizza("https://www.tarno.example/viewer-3d/viewer");
  EXPECT_FALSE(regole::nel_visore(*u, rotta));
  EXPECT_EQ(regole::classifica(*u, rotta), Navigazione::NelBrowser);

  // A base that parses but cannot be joined against (an opaque path).
  constexpr regole::Impostazioni opaca{"mailto:visore", {"www.tarno.example", "tarno.example"}};
  EXPECT_TRUE(regole::base_visore(opaca).has_value());
  EXPECT_EQ(regole::indirizzo_visore(opaca).error(), regole::Errore::IndirizzoVisore);
  EXPECT_EQ(regole::indirizzo_salute(opaca).error(), regole::Errore::IndirizzoSalute);
}

TEST(Indirizzi, ValoriDellaBuild) {
  const auto imp = regole::impostazioni_build();
  EXPECT_EQ(imp.base, tarno::impostazioni::BASE_VISORE);
  EXPECT_EQ(imp.host, tarno::impostazioni::HOST_CONSENTITI);
  // The build's base must give every derived address, and the viewer must be inside.
  ASSERT_TRUE(regole::indirizzo_visore(imp).has_value());
  ASSERT_TRUE(regole::indirizzo_salute(imp).has_value());
  EXPECT_EQ(regole::classifica(*regole::indirizzo_visore(imp), imp), Navigazione::Interna);
}

}  // namespace

namespace decisioni {

using regole::Cornice;
using regole::Momento;

constexpr auto NAV = Momento::Navigazione;
constexpr auto RISP = Momento::Risposta;
constexpr auto DOC = Momento::Documento;
constexpr auto NUOVA = Momento::NuovaFinestra;
constexpr auto P = Cornice::Principale;
constexpr auto S = Cornice::Secondaria;
constexpr auto U = Cornice::Ignota;

// What the window does with the address: proceed, hand it to the browser (with or without the
// user's gesture), or refuse it.
enum class Fa { Procede, Browser, BrowserSenzaGesto, Rifiuta };

struct CasoDecisione {
  Momento momento;
  Cornice cornice;
  bool gesto;
  const char* indirizzo;
  Fa attesa;
};

constexpr const char* VISORE = "https://www.tarno.example/viewer-3d/viewer?desktop=1";
constexpr const char* SITO = "https://www.tarno.example/prezzi";
constexpr const char* ALTRO = "https://altro.example/";
constexpr const char* BLOB_VISORE = "blob:https://www.tarno.example/4b1e-9a";
constexpr const char* BLOB_AVVIO = "blob:tarno://localhost/4b1e-9a";
constexpr const char* BLOB_ALTRO = "blob:https://altro.example/4b1e-9a";
constexpr const char* BLOB_PORTA = "blob:https://www.tarno.example:8444/4b1e-9a";

TEST(Decidi, OgniMomentoDellaFinestra) {
  const CasoDecisione casi[] = {
      // The top-level document, known at its response: the rules of classifica...
      {RISP, P, false, VISORE, Fa::Procede},
      {RISP, P, false, "tarno://localhost/index.html", Fa::Procede},
      {RISP, P, false, SITO, Fa::BrowserSenzaGesto},
      {RISP, P, false, ALTRO, Fa::Rifiuta},
      {RISP, P, false, "data:text/html,x", Fa::Rifiuta},
      {RISP, P, false, "non un indirizzo", Fa::Rifiuta},
      // ... but a blob: document only of the viewer's or the startup page's origin...
      {RISP, P, false, BLOB_VISORE, Fa::Procede},
      {RISP, P, false, BLOB_AVVIO, Fa::Procede},
      {RISP, P, false, BLOB_ALTRO, Fa::Rifiuta},
      {RISP, P, false, BLOB_PORTA, Fa::Rifiuta},
      {RISP, P, false, "blob:non-un-indirizzo", Fa::Rifiuta},
      // ... and no about: document, whose origin the address does not tell.
      {RISP, P, false, "about:blank", Fa::Rifiuta},
      {DOC, P, false, "about:blank", Fa::Rifiuta},
      {DOC, P, false, "about:srcdoc", Fa::Rifiuta},
      {DOC, P, false, VISORE, Fa::Procede},
      {DOC, P, false, BLOB_VISORE, Fa::Procede},
      {DOC, P, false, BLOB_ALTRO, Fa::Rifiuta},
      // A document is refused, never handed over, once it is there.
      {DOC, P, true, SITO, Fa::Rifiuta},
      // Navigations of the top-level document, when the engine tells the frame.
      {NAV, P, true, SITO, Fa::Browser},
      {NAV, P, false, SITO, Fa::BrowserSenzaGesto},
      {NAV, P, false, BLOB_ALTRO, Fa::Rifiuta},
      {NAV, P, true, "about:blank", Fa::Rifiuta},
      {NAV, P, false, VISORE, Fa::Procede},
      // Sub-frames are the page's own matter.
      {NAV, S, false, ALTRO, Fa::Procede},
      {NAV, S, true, SITO, Fa::Procede},
      {NAV, S, false, "about:blank", Fa::Procede},
      // The frame unknown: a user's click that leaves the window is decided at once...
      {NAV, U, true, SITO, Fa::Browser},
      {NAV, U, true, ALTRO, Fa::Rifiuta},
      {NAV, U, true, "http://www.tarno.example/viewer-3d/viewer", Fa::Rifiuta},
      // ... what stays inside waits for its response or its document (a frame's about:blank)...
      {NAV, U, true, VISORE, Fa::Procede},
      {NAV, U, true, "about:blank", Fa::Procede},
      {NAV, U, true, BLOB_ALTRO, Fa::Procede},
      // ... and so does everything not started by the user.
      {NAV, U, false, SITO, Fa::Procede},
      {NAV, U, false, ALTRO, Fa::Procede},
      // New windows: never created; the viewer and the maker's site go to the browser.
      {NUOVA, U, true, "https://www.tarno.example/viewer-3d/guida", Fa::Browser},
      {NUOVA, U, false, "https://www.tarno.example/viewer-3d/guida", Fa::BrowserSenzaGesto},
      {NUOVA, U, true, "https://tarno.example/", Fa::Browser},
      {NUOVA, U, true, ALTRO, Fa::Rifiuta},
      {NUOVA, U, true, BLOB_VISORE, Fa::Rifiuta},
      {NUOVA, U, true, "about:blank", Fa::Rifiuta},
      {NUOVA, U, true, "https://www.tarno.example:8443/prezzi", Fa::Rifiuta},
  };
  for (const auto& c : casi) {
    const auto d = regole::decidi({c.momento, c.indirizzo, c.cornice, c.gesto}, RILASCIO);
    Fa fatto = d.procedi ? Fa::Procede : Fa::Rifiuta;
    if (d.nel_browser) fatto = d.senza_gesto ? Fa::BrowserSenzaGesto : Fa::Browser;
    EXPECT_EQ(fatto, c.attesa) << c.indirizzo << " at moment " << static_cast<int>(c.momento)
                               << ", frame " << static_cast<int>(c.cornice) << ", gesture " << c.gesto;
    EXPECT_FALSE(d.procedi && d.nel_browser) << c.indirizzo;
    if (d.nel_browser) {
      EXPECT_EQ(*d.nel_browser, url::analizza(c.indirizzo)->href());
    }
  }
}

}  // namespace decisioni
