// The native texts whose wording depends on the system, as the menu tests expect them on Linux
// desktops: no single file manager, so the item says what it does. Test code only.
#pragma once

#include <array>
#include <string_view>

namespace tarno::menu::attesi {

// Text 6 (show in the file manager) in Italian, English, German and French.
inline constexpr std::array<std::string_view, 4> MOSTRA_ATTESO = {
    "Mostra nella cartella", "Show in folder", "Im Ordner anzeigen", "Afficher dans le dossier"};
// A file manager the item must not name on this system.
inline constexpr std::string_view GESTORE_ESTRANEO = "Explor";

}  // namespace tarno::menu::attesi
