// The local path of a file URL, as Windows has it: drive letters, network shares.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarno/url/url.hpp"

namespace {

namespace url = tarno::url;

struct CasoPercorso {
  const char* indirizzo;
  std::optional<std::wstring> percorso;
};

TEST(PercorsoLocale, DaIndirizzoFileSuWindows) {
  const CasoPercorso casi[] = {
      // The intake's own example: a space, percent-encoded.
      {"file:///C:/modelli/a%20b.stl", L"C:\\modelli\\a b.stl"},
      {"file://localhost/C:/modelli/x.stl", L"C:\\modelli\\x.stl"},
      {"FILE://LOCALHOST/d:/x.stl", L"d:\\x.stl"},
      {"file:///C|/modelli/x.stl", L"C:\\modelli\\x.stl"},  // the old "|" for ":"
      {"file:///C:/", L"C:\\"},
      {"file:///C:", L"C:\\"},
      {"file:///C:/a/../b/./x.stl", L"C:\\b\\x.stl"},
      {"file:///C:/giu%CC%80/%C3%A8%E2%82%AC.stl", L"C:\\giu\u0300\\\u00E8\u20AC.stl"},
      {"file:///C:/gi\xC3\xB9.stl", L"C:\\gi\u00F9.stl"},  // written unencoded
      {"file:///C:/%F0%9F%98%80.stl", L"C:\\\U0001F600.stl"},  // outside the BMP: a surrogate pair
      {"file:///C:/x.stl?q=1#f", L"C:\\x.stl"},
      // Another host: a network share.
      {"file://server/share/modelli/x.stl", L"\\\\server\\share\\modelli\\x.stl"},
      {"file://Server.Example/share/a%20b.stl", L"\\\\server.example\\share\\a b.stl"},
      {"file://127.0.0.1/share/x.stl", L"\\\\127.0.0.1\\share\\x.stl"},
      {"file://server/", std::nullopt},  // no share
      {"file://[::1]/share/x.stl", std::nullopt},
      // No drive: the root of the current drive.
      {"file:///modelli/x.stl", L"\\modelli\\x.stl"},
      // What cannot be one Windows name.
      {"file:///C:/a%00b.stl", std::nullopt},
      {"file:///C:/a%2Fb.stl", std::nullopt},
      {"file:///C:/a%5Cb.stl", std::nullopt},
      {"file:///C:/x.stl%3Aflusso", std::nullopt},
      {"file:///C:/a/D:/x.stl", std::nullopt},
      {"file:///C:/%FF.stl", std::nullopt},
      {"https://www.tarno.example/x.stl", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const auto& caso : casi) {
    const auto u = url::analizza(caso.indirizzo);
    ASSERT_TRUE(u.has_value()) << caso.indirizzo;
    const auto p = url::percorso_locale(*u);
    if (caso.percorso) {
      ASSERT_TRUE(p.has_value()) << caso.indirizzo;
      EXPECT_TRUE(p->native() == *caso.percorso) << caso.indirizzo;
    } else {
      EXPECT_FALSE(p.has_value()) << caso.indirizzo;
    }
  }
}

}  // namespace
