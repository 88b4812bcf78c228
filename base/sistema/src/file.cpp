// What every system does alike through the open file's own calls.
#include <algorithm>
#include <vector>

#include "tarno/sistema/file.hpp"

namespace tarno::sistema {

std::expected<void, std::error_code> copia_contenuto(const FileAperto& da, const FileAperto& verso, std::uint64_t byte) {
  std::vector<std::uint8_t> blocco(static_cast<std::size_t>(std::min<std::uint64_t>(byte, std::uint64_t{1} << 20)));
  for (std::uint64_t posizione = 0; posizione < byte;) {
    const auto parte = std::span(blocco).first(static_cast<std::size_t>(std::min<std::uint64_t>(blocco.size(), byte - posizione)));
    if (auto letti = da.leggi_esatti_a(parte, posizione); !letti) return letti;
    if (auto scritti = verso.scrivi_tutto_a(parte, posizione); !scritti) return scritti;
    posizione += parte.size();
  }
  return {};
}

}  // namespace tarno::sistema
