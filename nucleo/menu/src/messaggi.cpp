/*
 * Looks up the text, fills in the version and passes it, with the product name as title, to the
 * platform's information box.
 */
#include "tarno/menu/messaggi.hpp"

#include <string>

#include "tarno/menu/testi.hpp"

namespace tarno::menu {

void messaggio_nativo(piattaforma::Piattaforma& piattaforma, LinguaApp lingua, std::size_t numero,
                      std::optional<std::string_view> versione) {
  piattaforma.messaggio_informativo(std::string(testo(lingua, testi::NOME_PRODOTTO)),
                                    con_versione(testo(lingua, numero), versione));
}

}  // namespace tarno::menu
