// Linux desktops have no single file manager: the item says what it does, not whose window opens.
#include "testi_sistema.hpp"

#include <array>

namespace tarno::menu {

std::string_view testo_mostra(LinguaApp lingua) noexcept {
  static constexpr std::array<std::string_view, 4> TESTI = {
      "Mostra nella cartella", "Show in folder", "Im Ordner anzeigen", "Afficher dans le dossier"};
  const auto i = static_cast<std::size_t>(lingua);
  return i < TESTI.size() ? TESTI[i] : TESTI[0];
}

}  // namespace tarno::menu
