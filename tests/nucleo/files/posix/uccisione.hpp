// Killing a write at random moments (POSIX: fork and SIGKILL). Test code only.
#pragma once

#include "aiuti/aiuti.hpp"

namespace tarno::prova {

// `giri` rounds of: `ripristina()` (the old content, written by the parent), then a child running
// `scrivi()` killed with SIGKILL after a random delay spanning the whole write, then `esamina()`.
// Temporary files left in `cartella` (names holding ".tmp") are counted and removed. Stops at the
// first round whose content is neither old nor new. The caller must be single-threaded.
template <class Ripristina, class Scrivi, class Esamina>
Conteggi uccidi_a_caso(int giri, const std::filesystem::path& cartella, Ripristina&& ripristina,
                       Scrivi&& scrivi, Esamina&& esamina) {
  ripristina();
  const auto durata = durata_nel_figlio(scrivi);
  std::mt19937_64 caso(20240611);
  std::uniform_int_distribution<std::int64_t> attese(0, durata.count() * 5 / 4);
  Conteggi c;
  for (int giro = 0; giro < giri; ++giro) {
    ripristina();
    esegui_e_uccidi(scrivi, std::chrono::nanoseconds(attese(caso)));
    switch (esamina()) {
      case Contenuto::vecchio: ++c.vecchi; break;
      case Contenuto::nuovo: ++c.nuovi; break;
      case Contenuto::altro: c.guasto = giro; return c;
    }
    for (const auto& e : std::filesystem::directory_iterator(cartella)) {
      if (e.path().filename().string().find(".tmp") != std::string::npos) {
        ++c.interrotti;
        std::filesystem::remove(e.path());
        break;
      }
    }
  }
  std::cout << "old " << c.vecchi << ", new " << c.nuovi << ", interrupted writes " << c.interrotti
            << ", one write in a child " << durata.count() / 1000 << " us\n";
  return c;
}

}  // namespace tarno::prova
