/*
 * Picks the application's language from a language name and gathers the updater's texts in that
 * language.
 */
#include "tarno/shell/lingua.hpp"

#include "tarno/caratteri/ascii.hpp"
#include "tarno/menu/testi.hpp"

namespace tarno::shell {

// Only the first two characters count, in either case: "de-AT" and "DE" both give DE, while "e"
// and "es" fall back to IT.
LinguaApp lingua_da_nome(std::string_view nome) {
  if (nome.size() < 2) return LinguaApp::IT;
  const std::string prefisso = caratteri::minuscolo(nome.substr(0, 2));
  if (prefisso == "en") return LinguaApp::EN;
  if (prefisso == "de") return LinguaApp::DE;
  if (prefisso == "fr") return LinguaApp::FR;
  return LinguaApp::IT;
}

// Fixed texts are copied now; those that carry a version are functions, called once the version is
// known. Each captures lingua by value and so stays usable after this returns.
updates::Testi testi_aggiornamenti(LinguaApp lingua) {
  namespace testi = menu::testi;
  return updates::Testi{
      .titolo = std::string(menu::testo(lingua, testi::NOME_PRODOTTO)),
      .fallito = std::string(menu::testo(lingua, testi::AGGIORNAMENTI_FALLITI)),
      .ultima_versione = [lingua](std::string_view versione) {
        return menu::con_versione(menu::testo(lingua, testi::ULTIMA_VERSIONE), versione);
      },
      .nuova_versione = [lingua](std::string_view versione) {
        return menu::con_versione(menu::testo(lingua, testi::NUOVA_VERSIONE), versione);
      },
      .installa = std::string(menu::testo(lingua, testi::INSTALLA)),
      .piu_tardi = std::string(menu::testo(lingua, testi::PIU_TARDI)),
      .dal_sistema = [lingua](std::string_view versione) {
        return menu::con_versione(menu::testo(lingua, testi::AGGIORNA_IL_SISTEMA), versione);
      },
  };
}

}  // namespace tarno::shell
