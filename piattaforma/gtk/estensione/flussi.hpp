// Whole reads and writes through an open descriptor, from offset 0, over the system layer's
// positional reads and writes; internal to piattaforma/gtk (the extension uses them on its
// threads). No shared state: any thread.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <system_error>
#include <span>
#include <thread>
#include <vector>

#include "tarno/sistema/file.hpp"

namespace tarno::piattaforma::gtk {

// Reads exactly the bytes [da, a) of `fd` into the same offsets of `destinazione`. A file that
// ends before `a` (truncated while it is read) fails with EIO.
// Reads with pread, never a mapping: a file truncated under the reader is an error, not a fault.
inline std::expected<void, int> leggi_tratto(int fd, std::uint8_t* destinazione, std::size_t da, std::size_t a) {
  if (auto letti = sistema::leggi_esatti_a(fd, std::span(destinazione + da, a - da), da); !letti)
    return std::unexpected(letti.error().value());
  return {};
}

// Reads exactly `n` bytes from offset 0 of `fd` into `destinazione`. A file that ends before
// `n` bytes (truncated while it is read) fails with EIO; bytes after the first `n` are ignored.
inline std::expected<void, int> leggi_esatti(int fd, std::uint8_t* destinazione, std::size_t n) {
  return leggi_tratto(fd, destinazione, 0, n);
}

// Below this a read goes on one thread into memory as it is.
inline constexpr std::size_t LETTURA_PARALLELA_MIN = std::size_t{32} << 20;
inline constexpr std::size_t PAGINA_GRANDE = std::size_t{2} << 20;

// The same as leggi_esatti into memory nobody has touched yet (a new buffer): most of such a
// read's time goes to faulting the pages in, one 4 KiB page at a time on the reading thread.
// The 2 MiB-aligned inside of the buffer is offered for huge pages (where the system leaves
// that to the program; an advice only, ignored where refused), and `lettori` threads each read
// one contiguous part, faulting their pages in side by side. Every part must arrive whole: the
// first error of any part is the answer.
inline std::expected<void, int> leggi_in_memoria_nuova(int fd, std::uint8_t* destinazione, std::size_t n,
                                                       unsigned lettori) {
  const auto inizio = reinterpret_cast<std::uintptr_t>(destinazione);
  const std::uintptr_t da = (inizio + PAGINA_GRANDE - 1) & ~(PAGINA_GRANDE - 1);
  const std::uintptr_t a = (inizio + n) & ~(PAGINA_GRANDE - 1);
  if (a > da) ::madvise(reinterpret_cast<void*>(da), a - da, MADV_HUGEPAGE);
  lettori = std::clamp(lettori, 1u, 8u);
  if (lettori == 1 || n < lettori) return leggi_esatti(fd, destinazione, n);
  std::vector<std::expected<void, int>> esiti(lettori);
  const std::size_t parte = n / lettori;
  {
    std::vector<std::jthread> fili;
    for (unsigned i = 1; i < lettori; ++i) {
      const std::size_t d = parte * i;
      const std::size_t f = i + 1 == lettori ? n : d + parte;
      auto leggi = [&esiti, i, fd, destinazione, d, f] { esiti[i] = leggi_tratto(fd, destinazione, d, f); };
      try {
        fili.emplace_back(leggi);
      } catch (const std::system_error&) {
        leggi();  // no thread to be had: this part on the calling thread
      }
    }
    esiti[0] = leggi_tratto(fd, destinazione, 0, parte);
  }
  for (const auto& e : esiti)
    if (!e) return e;
  return {};
}

// Writes all `n` bytes of `sorgente` at offset 0 of `fd`.
inline std::expected<void, int> scrivi_tutti(int fd, const std::uint8_t* sorgente, std::size_t n) {
  if (auto scritti = sistema::scrivi_tutto_a(fd, std::span(sorgente, n), 0); !scritti)
    return std::unexpected(scritti.error().value());
  return {};
}

}  // namespace tarno::piattaforma::gtk
