// Fuzz target of the URL parser (libFuzzer interface; built with AFL++ by fuzz/esegui.sh).
//
// The input is "input" or "base\ninput". Every URL that parses must serialise to an href that
// parses again to the same href and the same components; anything else aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tarno/url/url.hpp"

namespace {

namespace url = tarno::url;

[[noreturn]] void guasto(const char* cosa, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  primo:   %.*s\n  secondo: %.*s\n", cosa, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

void verifica(const url::Url& u) {
  const std::string href = u.href();
  const auto di_nuovo = url::analizza(href);
  if (!di_nuovo) guasto("href does not parse again", href, url::descrizione(di_nuovo.error()));
  const std::string secondo = di_nuovo->href();
  if (secondo != href) guasto("href is not stable", href, secondo);
  if (!(*di_nuovo == u)) guasto("components change on a second parse", href, secondo);
  // Exercise the rest of the interface.
  (void)u.origine();
  (void)url::percorso_locale(u);
  (void)u.search();
  (void)u.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
  const std::string_view tutto(reinterpret_cast<const char*>(dati), dimensione);
  if (const auto u = url::analizza(tutto)) verifica(*u);

  const std::size_t a_capo = tutto.find('\n');
  if (a_capo == std::string_view::npos) return 0;
  const auto base = url::analizza(tutto.substr(0, a_capo));
  if (!base) return 0;
  if (const auto u = url::analizza(tutto.substr(a_capo + 1), &*base)) verifica(*u);
  return 0;
}
