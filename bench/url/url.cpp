// Parsing and classifying navigation addresses, with libcurl's URL parser on the same texts as
// the reference (it normalises less: no IDNA, no IPv4 forms, no percent-encoding of paths).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "tarno/regole/regole.hpp"
#include "tarno/url/url.hpp"

namespace {

namespace url = tarno::url;
namespace regole = tarno::regole;

// The viewer text has RILASCIO's first host and lies under its base path, while the host of
// ESTERNO is not in the list, so the two give classifica different input.
constexpr const char* VISORE = "https://www.tarno.example/viewer-3d/viewer?desktop=1#m";
constexpr const char* ESTERNO = "https://www.example.org/prodotti/pagina.html?id=42&lingua=it";
// The literal is split because a hex escape takes every hex digit that follows: unsplit, \xBC
// would swallow the "c" of "cher". C3 BC is the UTF-8 form of ü.
constexpr const char* IDN = "https://b\xC3\xBC" "cher.example/viewer-3d/";

constexpr regole::Impostazioni RILASCIO{"https://www.tarno.example/viewer-3d",
                                        {"www.tarno.example", "tarno.example"}};

void analizza(benchmark::State& stato, const char* testo) {
  for (auto _ : stato) {
    auto u = url::analizza(testo);
    benchmark::DoNotOptimize(u);
  }
}

// The result is dereferenced unchecked, so testo must be an address that url::analizza accepts;
// the same holds for solo_classifica and href.
void analizza_e_classifica(benchmark::State& stato, const char* testo) {
  for (auto _ : stato) {
    auto u = url::analizza(testo);
    auto n = regole::classifica(*u, RILASCIO);
    benchmark::DoNotOptimize(n);
  }
}

void solo_classifica(benchmark::State& stato, const char* testo) {
  // Parsed once, before the timed loop, so the figure covers classification alone and can be set
  // against analizza_e_classifica.
  const auto u = url::analizza(testo);
  for (auto _ : stato) {
    auto n = regole::classifica(*u, RILASCIO);
    benchmark::DoNotOptimize(n);
  }
}

void href(benchmark::State& stato, const char* testo) {
  const auto u = url::analizza(testo);
  for (auto _ : stato) {
    auto h = u->href();
    benchmark::DoNotOptimize(h);
  }
}

void riferimento_curl(benchmark::State& stato, const char* testo) {
  // One handle serves every iteration, so its allocation and release stay out of the timing. Each
  // set replaces the URL held from the previous round.
  CURLU* h = curl_url();
  for (auto _ : stato) {
    auto esito = curl_url_set(h, CURLUPART_URL, testo, 0);
    benchmark::DoNotOptimize(esito);
  }
  curl_url_cleanup(h);
}

BENCHMARK_CAPTURE(analizza, visore, VISORE);
BENCHMARK_CAPTURE(riferimento_curl, visore, VISORE);
BENCHMARK_CAPTURE(analizza, esterno, ESTERNO);
BENCHMARK_CAPTURE(riferimento_curl, esterno, ESTERNO);
BENCHMARK_CAPTURE(analizza, idn, IDN);
BENCHMARK_CAPTURE(analizza_e_classifica, visore, VISORE);
BENCHMARK_CAPTURE(analizza_e_classifica, esterno, ESTERNO);
BENCHMARK_CAPTURE(solo_classifica, visore, VISORE);
BENCHMARK_CAPTURE(solo_classifica, esterno, ESTERNO);
BENCHMARK_CAPTURE(href, visore, VISORE);

}  // namespace

BENCHMARK_MAIN();
