// Windows names its file manager.
#include "testi_sistema.hpp"

#include <array>

namespace tarno::menu {

std::string_view testo_mostra(LinguaApp lingua) noexcept {
  static constexpr std::array<std::string_view, 4> TESTI = {
      "Mostra in Esplora risorse", "Show in Explorer", "Im Explorer anzeigen",
      "Afficher dans l'Explorateur"};
  const auto i = static_cast<std::size_t>(lingua);
  // This function checks the range itself, so a direct call with a value above 3 also gets the
  // Italian text.
  return i < TESTI.size() ? TESTI[i] : TESTI[0];
}

}  // namespace tarno::menu
