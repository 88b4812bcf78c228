// Test helper (Windows): prints this process's arguments, as argomenti_del_processo() reads them,
// one per line in hexadecimal UTF-8 (the console's code page plays no part).
#include <cstdio>

#include "tarno/sistema/processo.hpp"

int main() {
  for (const auto& argomento : tarno::sistema::argomenti_del_processo()) {
    for (const unsigned char c : argomento) std::printf("%02x", c);
    std::printf("\n");
  }
  return 0;
}
