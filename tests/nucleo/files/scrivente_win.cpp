// Test helper (Windows): one atomic write, for a parent that kills this process at a moment of
// its choosing. Arguments: the destination (UTF-8), the size in bytes, the byte to fill with.
// Prints "pronto" and flushes just before the write; with a fourth argument "misura" it prints
// the write's duration in microseconds after it instead.
#include <chrono>
#include <cstdio>
#include <string>

#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/processo.hpp"
#include "tarno/files/scrittura.hpp"

int main() {
  const auto argomenti = tarno::sistema::argomenti_del_processo();
  if (argomenti.size() < 4) return 2;
  const auto destinazione = tarno::sistema::percorso_da_utf8(argomenti[1]);
  const std::string contenuto(std::stoul(argomenti[2]), argomenti[3].at(0));
  const bool misura = argomenti.size() > 4 && argomenti[4] == "misura";
  if (!misura) {
    std::printf("pronto\n");
    std::fflush(stdout);
  }
  const auto inizio = std::chrono::steady_clock::now();
  if (!tarno::files::scrivi_atomico(destinazione, contenuto)) return 1;
  if (misura) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - inizio);
    std::printf("%lld\n", static_cast<long long>(us.count()));
  }
  return 0;
}
