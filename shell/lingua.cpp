#include "tarno/shell/lingua.hpp"

namespace tarno::shell {

LinguaApp lingua_da_nome(std::string_view nome) {
  if (nome.size() < 2) return LinguaApp::IT;
  auto minuscola = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char due[2] = {minuscola(nome[0]), minuscola(nome[1])};
  const std::string_view prefisso(due, 2);
  if (prefisso == "en") return LinguaApp::EN;
  if (prefisso == "de") return LinguaApp::DE;
  if (prefisso == "fr") return LinguaApp::FR;
  return LinguaApp::IT;
}

}  // namespace tarno::shell
