// Version numbers of the shell as the update manifest and the build carry them: three decimal
// numbers "major.minor.patch", compared number by number.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarno::updates {

struct Versione {
  std::uint32_t maggiore = 0;
  std::uint32_t minore = 0;
  std::uint32_t correzione = 0;

  auto operator<=>(const Versione&) const = default;
  // "1.2.0": the canonical text, also the name of the version's folder in a per-user install.
  std::string testo() const;
};

// Exactly three parts of ASCII digits separated by ".", each "0" or without leading zeros and at
// most nine digits long; nothing else (no sign, spaces, "v" prefix or pre-release suffix).
std::optional<Versione> leggi_versione(std::string_view testo);

}  // namespace tarno::updates
