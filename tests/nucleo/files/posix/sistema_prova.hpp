// The file-store tests' system part on POSIX: file times, and running a write in a child
// process that is killed at a chosen moment. Test code only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarno::prova {

// Whether a backslash separates the names of a path on this system:
// a backslash is a character of a name.
inline constexpr bool BARRA_INVERSA_SEPARA = false;

// Whether two names that differ only in letter case name two entries on this system:
// names are bytes: letter case counts.
inline constexpr bool MAIUSCOLE_CONTANO = true;

// A path whose name is no Unicode text as this system's names go: `prima`, a byte that starts no
// UTF-8 sequence (0xFF), then `dopo` (both ASCII).
inline std::filesystem::path percorso_non_unicode(std::string_view prima, std::string_view dopo) {
  return std::filesystem::path(std::string(prima) + '\xFF' + std::string(dopo));
}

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

}  // namespace tarno::prova
