// Whole reads and writes through an open descriptor, from offset 0. Plain C++ over POSIX;
// internal to piattaforma/gtk (the extension uses them on its threads). No shared state: any thread.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>

namespace tarno::piattaforma::gtk {

inline constexpr std::size_t FLUSSO_BLOCCO = std::size_t{1} << 30;  // one system call at most

// Reads exactly `n` bytes from offset 0 of `fd` into `destinazione`. A file that ends before
// `n` bytes (truncated while it is read) fails with EIO; bytes after the first `n` are ignored.
// Reads with pread, never a mapping: a file truncated under the reader is an error, not a fault.
inline std::expected<void, int> leggi_esatti(int fd, std::uint8_t* destinazione, std::size_t n) {
  std::size_t letti = 0;
  while (letti < n) {
    const ssize_t r = ::pread(fd, destinazione + letti, std::min(n - letti, FLUSSO_BLOCCO),
                              static_cast<off_t>(letti));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (r == 0) return std::unexpected(EIO);
    letti += static_cast<std::size_t>(r);
  }
  return {};
}

// Writes all `n` bytes of `sorgente` at offset 0 of `fd`.
inline std::expected<void, int> scrivi_tutti(int fd, const std::uint8_t* sorgente, std::size_t n) {
  std::size_t scritti = 0;
  while (scritti < n) {
    const ssize_t r = ::pwrite(fd, sorgente + scritti, std::min(n - scritti, FLUSSO_BLOCCO),
                               static_cast<off_t>(scritti));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (r == 0) return std::unexpected(EIO);
    scritti += static_cast<std::size_t>(r);
  }
  return {};
}

}  // namespace tarno::piattaforma::gtk
