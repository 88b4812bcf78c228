// What every system does alike through the open file's own calls.
#include <algorithm>
#include <vector>

#include "tarno/sistema/file.hpp"

namespace tarno::sistema {

// Over the system's one positional read (leggi_a, one file per system).
std::expected<std::size_t, std::error_code> leggi_fino_a(FileNativo file, std::span<std::uint8_t> dati,
                                                         std::uint64_t posizione) noexcept {
  std::size_t letti = 0;
  // One leggi_a call may return less than asked, so the loop asks again for the rest at posizione
  // + letti. An empty dati makes no call and gives 0.
  while (letti < dati.size()) {
    const auto n = leggi_a(file, dati.subspan(letti), posizione + letti);
    if (!n) return n;
    // Zero bytes means the end of the file: the shorter count is still a success, and callers
    // compare it with dati.size().
    if (*n == 0) break;
    letti += *n;
  }
  return letti;
}

std::expected<void, std::error_code> leggi_esatti_a(FileNativo file, std::span<std::uint8_t> dati,
                                                    std::uint64_t posizione) noexcept {
  const auto letti = leggi_fino_a(file, dati, posizione);
  if (!letti) return std::unexpected(letti.error());
  if (*letti < dati.size()) return std::unexpected(std::make_error_code(std::errc::io_error));  // cut short
  return {};
}

std::expected<void, std::error_code> copia_contenuto(const FileAperto& da, const FileAperto& verso, std::uint64_t byte) {
  // At most 1 MiB, or just `byte` when that is smaller. With 0 the buffer is empty and the loop
  // never runs.
  std::vector<std::uint8_t> blocco(static_cast<std::size_t>(std::min<std::uint64_t>(byte, std::uint64_t{1} << 20)));
  for (std::uint64_t posizione = 0; posizione < byte;) {
    // Copying 2.5 MiB takes parts of 1, 1 and 0.5 MiB. If a later part fails, the earlier ones
    // stay written in `verso`.
    const auto parte = std::span(blocco).first(static_cast<std::size_t>(std::min<std::uint64_t>(blocco.size(), byte - posizione)));
    if (auto letti = da.leggi_esatti_a(parte, posizione); !letti) return letti;
    if (auto scritti = verso.scrivi_tutto_a(parte, posizione); !scritti) return scritti;
    posizione += parte.size();
  }
  return {};
}

}  // namespace tarno::sistema
