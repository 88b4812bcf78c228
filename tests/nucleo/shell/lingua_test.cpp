// The language of the native texts from the user's first preferred language name.
#include <gtest/gtest.h>

#include <string>

#include "tarno/shell/lingua.hpp"

namespace tarno::shell {
namespace {

// The leading language code decides, in either letter case, and what follows the separator has no
// effect: "fr_CA.UTF-8" gives FR. Other languages, C, POSIX, a single letter and the empty name
// fall back to IT. Nothing is skipped at the start, so " en" and "-en" are IT, as is a name
// beginning with an accented letter.
TEST(Lingua, DaNome) {
  struct Caso {
    std::string nome;
    LinguaApp attesa;
  };
  for (const auto& caso : {
           Caso{"fr-CA", LinguaApp::FR},
           Caso{"fr_CA.UTF-8", LinguaApp::FR},
           Caso{"FR", LinguaApp::FR},
           Caso{"de_CH", LinguaApp::DE},
           Caso{"de", LinguaApp::DE},
           Caso{"en", LinguaApp::EN},
           Caso{"EN_us", LinguaApp::EN},
           Caso{"eN-GB", LinguaApp::EN},
           Caso{"it_IT.UTF-8", LinguaApp::IT},
           Caso{"es_ES", LinguaApp::IT},
           Caso{"pt_BR", LinguaApp::IT},
           Caso{"C", LinguaApp::IT},
           Caso{"C.UTF-8", LinguaApp::IT},
           Caso{"POSIX", LinguaApp::IT},
           Caso{"", LinguaApp::IT},
           Caso{"e", LinguaApp::IT},
           Caso{"f", LinguaApp::IT},
           Caso{"-en", LinguaApp::IT},
           Caso{" en", LinguaApp::IT},
           Caso{"\xc3\xa9n", LinguaApp::IT},
       }) {
    SCOPED_TRACE(caso.nome);
    EXPECT_EQ(lingua_da_nome(caso.nome), caso.attesa);
  }
}

}  // namespace
}  // namespace tarno::shell
