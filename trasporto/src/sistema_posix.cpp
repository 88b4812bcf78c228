// The module's system calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sistema.hpp"
#include "tarno/trasporto/trasporto.hpp"

namespace tarno::trasporto {
namespace {

// Passed to FileAperto as its closing function; the handle is narrowed back to the int that open
// returned.
void chiudi_descrittore(std::intptr_t fd) noexcept { ::close(static_cast<int>(fd)); }

int descrittore(const piattaforma::FileAperto& file) { return static_cast<int>(file.maniglia()); }

}  // namespace

// Opens first and then examines the open descriptor, so type and size belong to the file that will
// be read even if the path is given to another one meanwhile.
std::expected<FileDaLeggere, ErroreApertura> apri_da_leggere(const std::filesystem::path& percorso,
                                                             std::uint64_t massimo) {
  int fd;
  do {
    // O_NONBLOCK: opening a FIFO or a device put in the file's place never waits for a peer.
    fd = ::open(percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(ErroreApertura::NonLeggibile);
  // FileAperto gets the descriptor and its closing function before the checks, so the early
  // returns below need no close of their own.
  FileDaLeggere letto{piattaforma::FileAperto(fd, &chiudi_descrittore), 0, percorso};
  struct stat s {};
  // Opening a folder for reading succeeds on POSIX, so folders are turned away here along with
  // FIFOs and devices.
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return std::unexpected(ErroreApertura::NonLeggibile);
  // The limit is inclusive: with massimo 100, a file of 100 bytes passes and one of 101 is
  // refused.
  if (static_cast<std::uint64_t>(s.st_size) > massimo) return std::unexpected(ErroreApertura::TroppoGrande);
  // Reads block again: a regular file's reads never wait for a peer anyway.
  const int flag = ::fcntl(fd, F_GETFL);
  if (flag < 0 || ::fcntl(fd, F_SETFL, flag & ~O_NONBLOCK) != 0) return std::unexpected(ErroreApertura::NonLeggibile);
  letto.byte = static_cast<std::uint64_t>(s.st_size);
  return letto;
}

std::expected<Byte, std::error_code> leggi_tutto(const FileDaLeggere& file) {
  Byte byte;
  try {
    byte.resize(static_cast<std::size_t>(file.byte));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  std::size_t letti = 0;
  // Reads up to the size recorded at opening; bytes appended since then are left out, and an empty
  // file skips the loop. A short read just continues: of 10 bytes, after 4 the next call asks for
  // 6 at offset 4.
  while (letti < byte.size()) {
    const ssize_t n = ::pread(descrittore(file.file), byte.data() + letti, byte.size() - letti,
                              static_cast<off_t>(letti));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));  // cut short
    letti += static_cast<std::size_t>(n);
  }
  return byte;
}

namespace sistema {

// Positions are explicit, so the descriptor's own offset is neither used nor moved. Nothing is
// truncated: a longer file keeps its bytes past the span, and an empty span writes nothing.
std::expected<void, std::error_code> scrivi_tutto(const piattaforma::FileAperto& file,
                                                  std::span<const std::uint8_t> byte) {
  std::size_t scritti = 0;
  while (scritti < byte.size()) {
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
