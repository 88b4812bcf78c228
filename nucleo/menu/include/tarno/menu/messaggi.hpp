// The information box other subsystems use to tell the user something in the native texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "tarno/menu/lingua.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::menu {

// Any thread. Shows text `numero` in `lingua` (every "{v}" replaced by `versione` when one is
// given) in a native information box titled with the product name (text 17), one OK button.
// Returns at once; the answer is ignored.
void messaggio_nativo(piattaforma::Piattaforma& piattaforma, LinguaApp lingua, std::size_t numero,
                      std::optional<std::string_view> versione = std::nullopt);

}  // namespace tarno::menu
