// Figures of the model cache on this machine's disk: writing and reading one 256 MiB value through
// cache_scrivi / cache_leggi (the same calls the commands make), and one pruning pass over a folder
// of 100 000 small entries. Run: build/prova/bench/files/bench_files
// Temporary folders go under $TMPDIR (or /tmp); put it on the disk you want to measure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarno/files/cache.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarno::files;

class CartellaTemporanea {
 public:
  CartellaTemporanea() {
    std::string modello = (fs::temp_directory_path() / "tarno-bench-XXXXXX").string();
    if (::mkdtemp(modello.data()) == nullptr) throw std::runtime_error("mkdtemp");
    percorso_ = modello;
  }
  ~CartellaTemporanea() {
    std::error_code e;
    fs::remove_all(percorso_, e);
  }
  const fs::path& percorso() const { return percorso_; }

 private:
  fs::path percorso_;
};

constexpr std::size_t VALORE = std::size_t{256} << 20;

std::vector<std::uint8_t> valore_di_prova() {
  std::vector<std::uint8_t> v(VALORE);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 131 ^ (i >> 17));
  return v;
}

// Drops the file's pages from the page cache, so that the next read comes from the disk.
void dimentica_pagine(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void BM_cache_scrivi_256MiB(benchmark::State& stato) {
  CartellaTemporanea app;
  const auto cartella = cartella_cache(app.percorso());
  const auto valore = valore_di_prova();
  for (auto _ : stato) {
    if (!cache_scrivi("modello-di-prova", std::span<const std::uint8_t>(valore), cartella)) {
      stato.SkipWithError("cache_scrivi failed");
      break;
    }
  }
  stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * VALORE));
}
BENCHMARK(BM_cache_scrivi_256MiB)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// arg 0: the file is in the page cache (just written); arg 1: its pages were dropped first.
void BM_cache_leggi_256MiB(benchmark::State& stato) {
  CartellaTemporanea app;
  const auto cartella = cartella_cache(app.percorso());
  {
    const auto valore = valore_di_prova();
    if (!cache_scrivi("modello-di-prova", std::span<const std::uint8_t>(valore), cartella)) {
      stato.SkipWithError("cache_scrivi failed");
      return;
    }
  }
  const fs::path file = cartella->percorso() / *nome_in_cache("modello-di-prova");
  const bool fredda = stato.range(0) == 1;
  for (auto _ : stato) {
    if (fredda) {
      stato.PauseTiming();
      dimentica_pagine(file);
      stato.ResumeTiming();
    }
    auto letto = cache_leggi("modello-di-prova", cartella);
    if (!letto || letto->size() != VALORE) {
      stato.SkipWithError("cache_leggi failed");
      break;
    }
    benchmark::DoNotOptimize(letto->data());
  }
  stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * VALORE));
  stato.SetLabel(fredda ? "from disk" : "from page cache");
}
BENCHMARK(BM_cache_leggi_256MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

constexpr int VOCI = 100'000;
constexpr std::uint64_t BYTE_VOCE = 1000;

// 100 000 entries of 1000 bytes, each with its own last-write time (one second apart).
void riempi(const fs::path& cartella) {
  fs::create_directories(cartella);
  const std::string contenuto(BYTE_VOCE, 'x');
  const auto ora = std::chrono::system_clock::now();
  for (int i = 0; i < VOCI; ++i) {
    const fs::path p = cartella / (std::to_string(i) + ".bin");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, contenuto.data(), contenuto.size()) != static_cast<ssize_t>(contenuto.size())) {
      throw std::runtime_error("riempi");
    }
    const auto t = std::chrono::duration_cast<std::chrono::seconds>(
                       (ora - std::chrono::seconds(i)).time_since_epoch()).count();
    const timespec tempi[2] = {{t, 0}, {t, 0}};
    ::futimens(fd, tempi);
    ::close(fd);
  }
}

// arg: the share of the entries (in percent) the pass removes by size; 0 = a pass that only
// lists, stats and sorts (the steady case at start-up and after each write).
void BM_pota_cache_100000(benchmark::State& stato) {
  CartellaTemporanea app;
  const fs::path cartella = app.percorso() / "modelli";
  const auto rimossi = static_cast<std::uint64_t>(stato.range(0));
  const std::uint64_t limite = BYTE_VOCE * VOCI * (100 - rimossi) / 100;
  riempi(cartella);
  for (auto _ : stato) {
    pota_cache(cartella, limite, CACHE_MAX_GIORNI);
    if (rimossi > 0) {
      stato.PauseTiming();
      riempi(cartella);
      stato.ResumeTiming();
    }
  }
  stato.SetItemsProcessed(stato.iterations() * VOCI);
}
BENCHMARK(BM_pota_cache_100000)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
