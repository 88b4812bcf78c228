/*
 * Writes a version as dotted text and reads one back from exactly three dot-separated decimal
 * numbers.
 */
#include "tarno/updates/versione.hpp"

#include <array>

namespace tarno::updates {

std::string Versione::testo() const {
  return std::to_string(maggiore) + "." + std::to_string(minore) + "." + std::to_string(correzione);
}

std::optional<Versione> leggi_versione(std::string_view testo) {
  std::array<std::uint32_t, 3> parti{};
  for (std::size_t i = 0; i < parti.size(); ++i) {
    const auto fine = i + 1 < parti.size() ? testo.find('.') : testo.size();
    if (fine == std::string_view::npos) return std::nullopt;
    const auto parte = testo.substr(0, fine);
    // Nine digits reach 999999999 at most, so n cannot overflow; "0" passes, "01" does not.
    if (parte.empty() || parte.size() > 9 || (parte.size() > 1 && parte.front() == '0'))
      return std::nullopt;
    std::uint32_t n = 0;
    for (const char c : parte) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    parti[i] = n;
    testo.remove_prefix(fine == testo.size() ? fine : fine + 1);
  }
  return Versione{parti[0], parti[1], parti[2]};
}

}  // namespace tarno::updates
