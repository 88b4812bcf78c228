// The open files of the page transfers as the tests handle them: POSIX descriptors. Test code only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "tarno/piattaforma/file_aperto.hpp"

namespace tarno::prova {

// The path an open file of this process was opened by, as the system names it now.
inline std::filesystem::path nome_di(const piattaforma::FileAperto& file) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.maniglia()), ec);
  return ec ? std::filesystem::path() : p;
}
// Another descriptor of the same open file, as another process would get it.
inline int duplica(const piattaforma::FileAperto& file) {
  return ::fcntl(static_cast<int>(file.maniglia()), F_DUPFD_CLOEXEC, 0);
}
// Writes `n` bytes at the file's start; true when all went in.
inline bool scrivi_dall_inizio(int fd, const void* dati, std::size_t n) {
  return ::pwrite(fd, dati, n, 0) == static_cast<ssize_t>(n);
}
inline void chiudi_fd(std::intptr_t fd) noexcept { ::close(static_cast<int>(fd)); }
// Creates `percorso`, which must not exist, open for reading and writing; -1 on failure.
inline int crea_esclusivo(const std::filesystem::path& percorso) {
  return ::open(percorso.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}
// A FIFO without a writer at `percorso`: false where the file system has none.
inline bool crea_fifo(const std::filesystem::path& percorso) { return ::mkfifo(percorso.c_str(), 0600) == 0; }

}  // namespace tarno::prova
