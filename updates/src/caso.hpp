// Random names for temporary files and folders of the updater.
#pragma once

#include <cstdio>
#include <random>
#include <string>

namespace tarno::aggiorna {

// 32 lower-case hexadecimal digits from the system's random source.
inline std::string nome_casuale() {
  std::random_device caso;
  std::string nome;
  for (int i = 0; i < 4; ++i) {
    char pezzo[9];
    std::snprintf(pezzo, sizeof pezzo, "%08x", static_cast<unsigned>(caso()));
    nome += pezzo;
  }
  return nome;
}

}  // namespace tarno::aggiorna
