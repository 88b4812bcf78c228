// The module's system calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sistema.hpp"
#include "tarno/trasporto/trasporto.hpp"

namespace tarno::trasporto {
namespace {

// Opens a regular file for reading within a size limit, and reads or writes an open file at
// explicit offsets. The descriptor goes into a FileAperto together with this closing function, and
// the read and write calls get it back through descrittore. Those calls pass their own offset, so
// they neither use nor move the descriptor's file position.
void chiudi_descrittore(std::intptr_t fd) noexcept { ::close(static_cast<int>(fd)); }

int descrittore(const piattaforma::FileAperto& file) { return static_cast<int>(file.maniglia()); }

}  // namespace

std::expected<FileDaLeggere, ErroreApertura> apri_da_leggere(const std::filesystem::path& percorso,
                                                             std::uint64_t massimo) {
  int fd;
  do {
    // O_NONBLOCK: opening a FIFO or a device put in the file's place never waits for a peer.
    fd = ::open(percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(ErroreApertura::NonLeggibile);
  // Hands over the descriptor before the checks, so the error returns below have no close of their
  // own.
  FileDaLeggere letto{piattaforma::FileAperto(fd, &chiudi_descrittore), 0, percorso};
  struct stat s {};
  // Asks the descriptor, not the path, so the answer concerns the opened file even if the path now
  // names another.
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return std::unexpected(ErroreApertura::NonLeggibile);
  if (static_cast<std::uint64_t>(s.st_size) > massimo) return std::unexpected(ErroreApertura::TroppoGrande);
  // Reads block again: a regular file's reads never wait for a peer anyway.
  const int flag = ::fcntl(fd, F_GETFL);
  // Clears only O_NONBLOCK and keeps the other status flags.
  if (flag < 0 || ::fcntl(fd, F_SETFL, flag & ~O_NONBLOCK) != 0) return std::unexpected(ErroreApertura::NonLeggibile);
  letto.byte = static_cast<std::uint64_t>(s.st_size);
  return letto;
}

namespace sistema {

std::expected<std::size_t, std::error_code> leggi_a(const piattaforma::FileAperto& file, std::span<std::uint8_t> dati,
                                                    std::uint64_t posizione) {
  for (;;) {
    const ssize_t n = ::pread(descrittore(file), dati.data(), dati.size(), static_cast<off_t>(posizione));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
  }
}

std::expected<void, std::error_code> scrivi_tutto(const piattaforma::FileAperto& file,
                                                  std::span<const std::uint8_t> byte) {
  std::size_t scritti = 0;
  while (scritti < byte.size()) {
    // A short write continues where it stopped: if 4 of 10 bytes are written, the next call sends
    // the other 6 at offset 4.
    const ssize_t n = ::pwrite(descrittore(file), byte.data() + scritti, byte.size() - scritti,
                               static_cast<off_t>(scritti));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    scritti += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace sistema
}  // namespace tarno::trasporto
