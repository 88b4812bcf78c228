/*
 * Picks the language by prefix alone: "den" also gives DE, while an empty or one-letter name falls
 * to IT before any comparison.
 */
#include "tarno/shell/lingua.hpp"

#include "tarno/caratteri/ascii.hpp"

namespace tarno::shell {

LinguaApp lingua_da_nome(std::string_view nome) {
  if (nome.size() < 2) return LinguaApp::IT;
  const std::string prefisso = caratteri::minuscolo(nome.substr(0, 2));
  if (prefisso == "en") return LinguaApp::EN;
  if (prefisso == "de") return LinguaApp::DE;
  if (prefisso == "fr") return LinguaApp::FR;
  return LinguaApp::IT;
}

}  // namespace tarno::shell
