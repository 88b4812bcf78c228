// The local path of a file URL, as Linux has it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarno/url/url.hpp"

namespace {

namespace url = tarno::url;

url::Url analizzato(std::string_view testo) {
  auto u = url::analizza(testo);
  EXPECT_TRUE(u.has_value()) << testo;
  return u ? *u : url::Url{};
}

struct CasoPercorso {
  const char* indirizzo;
  std::optional<std::string> percorso;
};

TEST(PercorsoLocale, DaIndirizzoFile) {
  const CasoPercorso casi[] = {
      {"file:///home/utente/modelli/pezzo.stl", "/home/utente/modelli/pezzo.stl"},
      {"file:///home/utente/a%20b/c%25d.step", "/home/utente/a b/c%d.step"},
      {"file:///tmp/%C3%A8%E2%82%AC.stl", "/tmp/\xC3\xA8\xE2\x82\xAC.stl"},
      {"file:///tmp/gi\xC3\xB9.stl", "/tmp/gi\xC3\xB9.stl"},  // written unencoded
      {"file://localhost/tmp/x.stl", "/tmp/x.stl"},
      {"FILE://LOCALHOST/tmp/x.stl", "/tmp/x.stl"},
      {"file:/tmp/x.stl", "/tmp/x.stl"},
      {"file:///tmp/a/../b/./x.stl", "/tmp/b/x.stl"},
      {"file:///C:/modelli/x.stl", "/C:/modelli/x.stl"},
      {"file:///", "/"},
      {"file:///tmp/x.stl?q=1#f", "/tmp/x.stl"},
      // A network share names no local file here.
      {"file://server/share/x.stl", std::nullopt},
      {"file://127.0.0.1/tmp/x.stl", std::nullopt},
      // A NUL or a "/" inside one name cannot be a local path.
      {"file:///tmp/a%00b.stl", std::nullopt},
      {"file:///tmp/a%2Fb.stl", std::nullopt},
      {"file:///tmp/a%2fb.stl", std::nullopt},
      {"https://www.tarno.example/x.stl", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const auto& caso : casi) {
    const auto p = url::percorso_locale(analizzato(caso.indirizzo));
    if (caso.percorso) {
      ASSERT_TRUE(p.has_value()) << caso.indirizzo;
      EXPECT_EQ(p->string(), *caso.percorso) << caso.indirizzo;
    } else {
      EXPECT_FALSE(p.has_value()) << caso.indirizzo << " -> " << p->string();
    }
  }
}

}  // namespace
