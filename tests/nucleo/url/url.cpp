// What the shared test data does not reach: our own API around the parser.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarno/url/url.hpp"

namespace {

namespace url = tarno::url;

url::Url analizzato(std::string_view testo, const url::Url* base = nullptr) {
  auto u = url::analizza(testo, base);
  EXPECT_TRUE(u.has_value()) << testo;
  return u ? *u : url::Url{};
}

TEST(Porte, PredefiniteEdEffettive) {
  EXPECT_EQ(url::porta_predefinita("http"), 80);
  EXPECT_EQ(url::porta_predefinita("https"), 443);
  EXPECT_EQ(url::porta_predefinita("ws"), 80);
  EXPECT_EQ(url::porta_predefinita("wss"), 443);
  EXPECT_EQ(url::porta_predefinita("ftp"), 21);
  EXPECT_EQ(url::porta_predefinita("file"), std::nullopt);
  EXPECT_EQ(url::porta_predefinita("tarno"), std::nullopt);
  EXPECT_EQ(url::porta_predefinita("HTTPS"), std::nullopt);  // schemes are compared parsed

  EXPECT_EQ(analizzato("https://h:443/").port(), std::nullopt);
  EXPECT_EQ(analizzato("https://h:443/").porta_effettiva(), 443);
  EXPECT_EQ(analizzato("https://h:0080/").port(), 80);
  EXPECT_EQ(analizzato("http://h:0080/").port(), std::nullopt);
  EXPECT_EQ(analizzato("tarno://localhost/").porta_effettiva(), std::nullopt);
  EXPECT_EQ(analizzato("tarno://localhost:7/").porta_effettiva(), 7);
}

struct CasoErrore {
  const char* input;
  url::Errore errore;
};

TEST(Analizza, Errori) {
  const CasoErrore casi[] = {
      {"viewer?desktop=1", url::Errore::SchemaMancante},
      {"", url::Errore::SchemaMancante},
      {"https://", url::Errore::HostMancante},
      {"https://utente@/x", url::Errore::HostMancante},
      {"https://h:65536/", url::Errore::PortaNonValida},
      {"https://h:99999999999999999999/", url::Errore::PortaNonValida},
      {"https://h:8a/", url::Errore::PortaNonValida},
      {"https://[::1/", url::Errore::IPv6NonValido},
      {"https://[1:2:3:4:5:6:7:8:9]/", url::Errore::IPv6NonValido},
      {"https://1.2.3.256/", url::Errore::IPv4NonValido},
      {"https://0x100000000/", url::Errore::IPv4NonValido},
      {"https://a%20b/", url::Errore::DominioNonValido},
      {"https://a%80b/", url::Errore::DominioNonValido},  // not UTF-8 once decoded
      {"tarno://a b/", url::Errore::HostNonValido},
  };
  for (const auto& caso : casi) {
    const auto u = url::analizza(caso.input);
    ASSERT_FALSE(u.has_value()) << caso.input << " -> " << u->href();
    EXPECT_EQ(u.error(), caso.errore) << caso.input;
    EXPECT_FALSE(url::descrizione(u.error()).empty());
  }
}

TEST(Analizza, QueryEFragmentVuotiSonoPresenti) {
  const auto u = analizzato("https://h/p?#");
  EXPECT_EQ(u.query(), "");
  EXPECT_EQ(u.fragment(), "");
  EXPECT_EQ(u.search(), "");
  EXPECT_EQ(u.hash(), "");
  EXPECT_EQ(u.href(), "https://h/p?#");
  const auto v = analizzato("https://h/p");
  EXPECT_EQ(v.query(), std::nullopt);
  EXPECT_EQ(v.fragment(), std::nullopt);
}

TEST(Analizza, Utf8NonValidoDiventaCarattereSostitutivo) {
  // A stray byte and a truncated sequence each read as U+FFFD, then get percent-encoded.
  EXPECT_EQ(analizzato("https://h/a\xFF" "b\xE2\x82").href(), "https://h/a%EF%BF%BDb%EF%BF%BD");
  EXPECT_EQ(analizzato("https://h/?\xC0\xAF").search(), "?%EF%BF%BD%EF%BF%BD");
}

TEST(Analizza, RisoluzioneRelativa) {
  const auto base = analizzato("https://www.tarno.example/viewer-3d/");
  EXPECT_EQ(analizzato("viewer?desktop=1", &base).href(),
            "https://www.tarno.example/viewer-3d/viewer?desktop=1");
  EXPECT_EQ(analizzato("api/health", &base).href(), "https://www.tarno.example/viewer-3d/api/health");
  EXPECT_EQ(analizzato("../altro", &base).href(), "https://www.tarno.example/altro");
  EXPECT_EQ(analizzato("//tarno.example/x", &base).href(), "https://tarno.example/x");
  const auto senza_barra = analizzato("https://www.tarno.example/viewer-3d");
  EXPECT_EQ(analizzato("viewer", &senza_barra).href(), "https://www.tarno.example/viewer");
}

TEST(Origine, Serializzata) {
  EXPECT_EQ(analizzato("https://WWW.Tarno.Example:443/viewer-3d/").origine(), "https://www.tarno.example");
  EXPECT_EQ(analizzato("https://localhost:8443/viewer-3d/").origine(), "https://localhost:8443");
  EXPECT_EQ(analizzato("http://[::1]:8080/").origine(), "http://[::1]:8080");
  EXPECT_EQ(analizzato("blob:https://h:1/uuid").origine(), "https://h:1");
  EXPECT_EQ(analizzato("blob:tarno://localhost/uuid").origine(), "null");
  EXPECT_EQ(analizzato("tarno://localhost/index.html").origine(), "null");
  EXPECT_EQ(analizzato("file:///tmp/x").origine(), "null");
  EXPECT_EQ(analizzato("data:text/plain,x").origine(), "null");
}

// The origin every process of the shell compares with the viewer's (the WebView2 glue with the
// top document's address, the Linux page process's extension with its frame's): the addresses
// the engines report, as the viewer's origin is written (Url::origine of its base).
TEST(Origine, DiUnIndirizzoComeLoConfrontanoIProcessi) {
  const std::string visore = analizzato("https://www.tarno.example/viewer-3d/").origine();
  struct Caso {
    std::string_view indirizzo, origine;
  };
  for (const auto& [indirizzo, origine] : {
           Caso{"https://www.tarno.example/viewer-3d/viewer?desktop=1#x", visore},
           Caso{"HTTPS://WWW.TARNO.EXAMPLE:443/", visore},            // case and the default port
           Caso{"https://utente:segreto@www.tarno.example/", visore},  // credentials are no part of it
           Caso{"https://www.tarno.example:8443/", "https://www.tarno.example:8443"},
           Caso{"https://www.tarno.example./", "https://www.tarno.example."},
           Caso{"https://www.tarno.example.altro.example/", "https://www.tarno.example.altro.example"},
           Caso{"http://www.tarno.example/", "http://www.tarno.example"},
           Caso{"https://[::1]:8443/", "https://[::1]:8443"},
           Caso{"https://xn--tarn-oqa.example/", "https://xn--tarn-oqa.example"},
           Caso{"https://tarnò.example/", "https://xn--tarn-oqa.example"},
           Caso{"about:blank", "null"},
           Caso{"data:text/html,x", "null"},
           Caso{"tarno://localhost/index.html", "null"},
           Caso{"", ""},
           Caso{"https://", ""},
           Caso{"https://a b/", ""},
       }) {
    EXPECT_EQ(url::origine_di(indirizzo), origine) << indirizzo;
  }
}

}  // namespace
