// The open files of the page transfers as the tests handle them: POSIX descriptors. Test code only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tarno/sistema/file.hpp"

namespace tarno::prova {

// The path an open file of this process was opened by, as the system names it now.
inline std::filesystem::path nome_di(const sistema::FileAperto& file) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.get()), ec);
  return ec ? std::filesystem::path() : p;
}
// Creates `percorso`, which must not exist, open for reading and writing; none on failure.
inline sistema::FileAperto crea_esclusivo(const std::filesystem::path& percorso) {
  return sistema::FileAperto(::open(percorso.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}
// A FIFO without a writer at `percorso`: false where the file system has none.
inline bool crea_fifo(const std::filesystem::path& percorso) { return ::mkfifo(percorso.c_str(), 0600) == 0; }

}  // namespace tarno::prova
