/*
 * Picks the version out of a tab-separated comment, handing the text after its prefix to
 * leggi_versione.
 */
#include "tarno/updates/rilascio.hpp"

namespace tarno::updates {

std::optional<Versione> versione_firmata(std::string_view commento) {
  constexpr std::string_view NOME = "version:";
  std::optional<std::string_view> valore;
  for (;;) {
    const auto tab = commento.find('\t');
    const std::string_view campo = commento.substr(0, tab);
    if (campo.starts_with(NOME)) {
      // A second field with the prefix makes the answer none, even when both agree.
      if (valore) return std::nullopt;
      valore = campo.substr(NOME.size());
    }
    if (tab == std::string_view::npos) break;
    commento.remove_prefix(tab + 1);
  }
  return valore ? leggi_versione(*valore) : std::nullopt;
}

}  // namespace tarno::updates
