// The native texts whose wording depends on the system the shell is built for; one source file
// per system, chosen in CMake.
#pragma once

#include <string_view>

#include "tarno/menu/lingua.hpp"

namespace tarno::menu {

// Text 6: the menu item that shows the open model's file in the system's file manager.
std::string_view testo_mostra(LinguaApp lingua) noexcept;

}  // namespace tarno::menu
