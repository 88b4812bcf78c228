// Helpers of the file-store tests: temporary folders, file times, and running a write in a child
// process that is killed at a chosen moment. POSIX; test code only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "tarno/prova/file.hpp"

namespace tarno::prova {

// Sets the last-write time of `p` itself (a symbolic link is not followed).
inline void imposta_orario(const std::filesystem::path& p, std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec tempi[2];
  tempi[0].tv_sec = tempi[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  tempi[0].tv_nsec = tempi[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (::utimensat(AT_FDCWD, p.c_str(), tempi, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat " + p.string());
  }
}

inline std::chrono::system_clock::time_point orario(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("lstat " + p.string());
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

inline std::chrono::system_clock::time_point giorni_fa(int giorni) {
  return std::chrono::system_clock::now() - std::chrono::days(giorni);
}

enum class Esito { finito, ucciso };

// Forks; the child runs `lavoro` and exits, the parent kills it with SIGKILL after `attesa`
// (unless it has already ended) and reaps it. The caller must be single-threaded.
template <class Lavoro>
Esito esegui_e_uccidi(Lavoro&& lavoro, std::chrono::nanoseconds attesa) {
  const pid_t figlio = ::fork();
  if (figlio < 0) throw std::runtime_error("fork");
  if (figlio == 0) {
    lavoro();
    ::_exit(0);
  }
  std::this_thread::sleep_for(attesa);
  ::kill(figlio, SIGKILL);
  int stato = 0;
  while (::waitpid(figlio, &stato, 0) < 0) {
  }
  return WIFSIGNALED(stato) ? Esito::ucciso : Esito::finito;
}

// How long `lavoro` takes in a child process, start to exit: the median of three runs.
template <class Lavoro>
std::chrono::nanoseconds durata_nel_figlio(Lavoro&& lavoro) {
  std::vector<std::chrono::nanoseconds> durate;
  for (int i = 0; i < 3; ++i) {
    const auto inizio = std::chrono::steady_clock::now();
    const pid_t figlio = ::fork();
    if (figlio < 0) throw std::runtime_error("fork");
    if (figlio == 0) {
      lavoro();
      ::_exit(0);
    }
    int stato = 0;
    while (::waitpid(figlio, &stato, 0) < 0) {
    }
    durate.push_back(std::chrono::steady_clock::now() - inizio);
  }
  std::ranges::sort(durate);
  return durate[1];
}

enum class Contenuto { vecchio, nuovo, altro };

struct Conteggi {
  int vecchi = 0;
  int nuovi = 0;
  int interrotti = 0;  // rounds that left a temporary file: killed inside the write
  int guasto = -1;     // the first round that found neither the old nor the new content
};

// `giri` rounds of: `ripristina()` (the old content, written by the parent), then a child running
// `scrivi()` killed with SIGKILL after a random delay spanning the whole write, then `esamina()`.
// Temporary files left in `cartella` (names holding ".tmp") are counted and removed. Stops at the
// first round whose content is neither old nor new. The caller must be single-threaded.
template <class Ripristina, class Scrivi, class Esamina>
Conteggi uccidi_a_caso(int giri, const std::filesystem::path& cartella, Ripristina&& ripristina,
                       Scrivi&& scrivi, Esamina&& esamina) {
  ripristina();
  const auto durata = durata_nel_figlio(scrivi);
  std::mt19937_64 caso(20240611);
  std::uniform_int_distribution<std::int64_t> attese(0, durata.count() * 5 / 4);
  Conteggi c;
  for (int giro = 0; giro < giri; ++giro) {
    ripristina();
    esegui_e_uccidi(scrivi, std::chrono::nanoseconds(attese(caso)));
    switch (esamina()) {
      case Contenuto::vecchio: ++c.vecchi; break;
      case Contenuto::nuovo: ++c.nuovi; break;
      case Contenuto::altro: c.guasto = giro; return c;
    }
    for (const auto& e : std::filesystem::directory_iterator(cartella)) {
      if (e.path().filename().string().find(".tmp") != std::string::npos) {
        ++c.interrotti;
        std::filesystem::remove(e.path());
        break;
      }
    }
  }
  std::cout << "old " << c.vecchi << ", new " << c.nuovi << ", interrupted writes " << c.interrotti
            << ", one write in a child " << durata.count() / 1000 << " us\n";
  return c;
}

// Which of the two contents `letto` is.
inline Contenuto quale(std::string_view letto, std::string_view vecchio, std::string_view nuovo) {
  return letto == vecchio ? Contenuto::vecchio : letto == nuovo ? Contenuto::nuovo : Contenuto::altro;
}

// The verdict of every kill test: each round found the old or the new content, and the kills
// spanned the write (some before it, some inside it, some after), so the test cannot pass vacuously.
inline void controlla_uccisioni(const Conteggi& c) {
  EXPECT_EQ(c.guasto, -1) << "round " << c.guasto << " left neither the old nor the new content";
  EXPECT_GT(c.vecchi, 0);
  EXPECT_GT(c.nuovi, 0);
  EXPECT_GT(c.interrotti, 0);
}

}  // namespace tarno::prova
