// The extension's own reader without the engine around it: the same file read with
// leggi_in_memoria_nuova into a new anonymous mapping (memory this process never touched, as an
// ArrayBuffer's is), then read again into the same memory, now faulted in. Prints one line of
// JSON: {"nuova": ms, "gia": ms, "lettori": n, "pagine_grandi_kib": k}, where k is how much of the
// mapping the system backed with huge pages. consegna.mjs runs it beside its own reference reads.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "flussi.hpp"

namespace {

namespace g = tarno::piattaforma::gtk;
using Orologio = std::chrono::steady_clock;

double ms_da(Orologio::time_point t) {
  return std::chrono::duration<double, std::milli>(Orologio::now() - t).count();
}

// AnonHugePages of the mapping that starts at `inizio`, in KiB (0 when the system shows none).
long pagine_grandi_kib(const void* inizio) {
  std::ifstream smaps("/proc/self/smaps");
  const auto cercato = reinterpret_cast<unsigned long>(inizio);
  bool dentro = false;
  for (std::string riga; std::getline(smaps, riga);) {
    unsigned long da = 0, a = 0;
    char trattino = 0;
    if (std::sscanf(riga.c_str(), "%lx%c%lx ", &da, &trattino, &a) == 3 && trattino == '-') {
      dentro = da <= cercato && cercato < a;
      continue;
    }
    long kib = 0;
    if (dentro && std::sscanf(riga.c_str(), "AnonHugePages: %ld kB", &kib) == 1) return kib;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const auto n = static_cast<std::size_t>(st.st_size);
  void* memoria = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memoria == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  auto* dati = static_cast<std::uint8_t*>(memoria);
  const unsigned lettori = std::thread::hardware_concurrency();
  auto t = Orologio::now();
  if (auto e = g::leggi_in_memoria_nuova(fd, dati, n, lettori); !e) {
    std::fprintf(stderr, "read: %s\n", std::strerror(e.error()));
    return 1;
  }
  const double nuova = ms_da(t);
  t = Orologio::now();
  if (auto e = g::leggi_esatti(fd, dati, n); !e) {
    std::fprintf(stderr, "read: %s\n", std::strerror(e.error()));
    return 1;
  }
  const double gia = ms_da(t);
  std::printf("{\"nuova\": %.1f, \"gia\": %.1f, \"lettori\": %u, \"pagine_grandi_kib\": %ld}\n", nuova, gia,
              std::clamp(lettori, 1u, 8u), pagine_grandi_kib(memoria));
  ::munmap(memoria, n);
  ::close(fd);
  return 0;
}
