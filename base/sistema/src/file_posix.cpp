// POSIX systems: the open file is a file descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tarno/sistema/descrittore.hpp"
#include "tarno/sistema/file.hpp"

namespace tarno::sistema {
namespace {

constexpr std::size_t BLOCCO_MAX = std::size_t{1} << 30;  // one read or write call at most

std::error_code ultimo_errore() noexcept { return {errno, std::system_category()}; }

// The device and inode pair is the file's identity. A negative size becomes 0, since the cast to
// unsigned would turn it into a huge one.
Stato da_stat(const struct stat& s) noexcept {
  return Stato{Identita{static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)},
               S_ISREG(s.st_mode), s.st_size < 0 ? 0 : static_cast<std::uint64_t>(s.st_size),
               Orario{static_cast<std::int64_t>(s.st_mtim.tv_sec), static_cast<std::int32_t>(s.st_mtim.tv_nsec)}};
}

}  // namespace

void PoliticaDescrittore::rilascia(int fd) noexcept { ::close(fd); }

// EINTR counts as closed: on Linux the descriptor is already released by then, and a second close
// could hit a descriptor another thread has just been given.
std::expected<void, std::error_code> PoliticaDescrittore::chiudi(int fd) noexcept {
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(ultimo_errore());
  return {};
}

// One successful pread, which may give fewer bytes than asked; 0 is the end of the file. Only
// EINTR is retried, and leggi_fino_a does the looping over short reads.
std::expected<std::size_t, std::error_code> leggi_a(int file, std::span<std::uint8_t> dati,
                                                    std::uint64_t posizione) noexcept {
  for (;;) {
    const ssize_t n = ::pread(file, dati.data(), std::min(dati.size(), BLOCCO_MAX), static_cast<off_t>(posizione));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(ultimo_errore());
  }
}

std::expected<void, std::error_code> scrivi_tutto_a(int file, std::span<const std::uint8_t> dati,
                                                    std::uint64_t posizione) noexcept {
  std::size_t scritti = 0;
  while (scritti < dati.size()) {
    // Both the pointer and the offset move by what is already written, so a short write goes on
    // exactly where it stopped.
    const ssize_t n = ::pwrite(file, dati.data() + scritti, std::min(dati.size() - scritti, BLOCCO_MAX),
                               static_cast<off_t>(posizione + scritti));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ultimo_errore());
    }
    // A write that makes no progress would keep this loop running forever, so it ends as an error.
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    scritti += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::error_code> sincronizza(int file) noexcept {
  while (::fsync(file) != 0) {
    if (errno != EINTR) return std::unexpected(ultimo_errore());
  }
  return {};
}

std::expected<Stato, std::error_code> stato(int file) noexcept {
  struct stat s {};
  if (::fstat(file, &s) != 0) return std::unexpected(ultimo_errore());
  return da_stat(s);
}

// ::stat follows symbolic links, so the result describes the target.
std::expected<Stato, std::error_code> stato(const std::filesystem::path& percorso) noexcept {
  struct stat s {};
  if (::stat(percorso.c_str(), &s) != 0) return std::unexpected(ultimo_errore());
  return da_stat(s);
}

// The copy has its own descriptor to close but shares the open file with the original, including
// its offset and status flags. F_DUPFD_CLOEXEC sets close-on-exec in the same step, so a fork and
// exec in another thread cannot inherit it.
std::expected<FileAperto, std::error_code> FileAperto::duplica() const noexcept {
  if (!*this) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  const int fd = ::fcntl(get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(ultimo_errore());
  return FileAperto(fd);
}

std::expected<FileAperto, std::error_code> apri_da_leggere(const std::filesystem::path& percorso) noexcept {
  int fd;
  do {
    // O_NONBLOCK: opening a FIFO or a device put in the file's place never waits for a peer.
    fd = ::open(percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  // Owned from here on, so the error returns below close the descriptor too.
  FileAperto file(fd);
  if (!file) return std::unexpected(ultimo_errore());
  // Reads block again: a regular file's reads never wait for a peer anyway.
  const int flag = ::fcntl(fd, F_GETFL);
  // The other status flags are kept and only O_NONBLOCK is cleared. The error is built before
  // `file` is destroyed, so its close cannot change the errno reported.
  if (flag < 0 || ::fcntl(fd, F_SETFL, flag & ~O_NONBLOCK) != 0) return std::unexpected(ultimo_errore());
  return file;
}

}  // namespace tarno::sistema
