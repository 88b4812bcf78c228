// The native texts whose wording depends on the system, as the menu tests expect them on Windows:
// the item names its file manager. Test code only.
#pragma once

#include <array>
#include <string_view>

namespace tarno::menu::attesi {

// Text 6 (show in the file manager) in Italian, English, German and French.
inline constexpr std::array<std::string_view, 4> MOSTRA_ATTESO = {
    "Mostra in Esplora risorse", "Show in Explorer", "Im Explorer anzeigen",
    "Afficher dans l'Explorateur"};
// A file manager the item must not name on this system.
inline constexpr std::string_view GESTORE_ESTRANEO = "Finder";

}  // namespace tarno::menu::attesi
