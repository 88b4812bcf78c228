// scrivi_atomico in a process killed at random moments (POSIX: fork and SIGKILL; Windows has its
// own test with a real child process, uccisione_win_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "aiuti/aiuti.hpp"
#include "tarno/files/scrittura.hpp"
#include "uccisione.hpp"

namespace tarno::files {
namespace {

using prova::CartellaProva;
using prova::leggi_file;

// A process killed at any moment of a write leaves the old content or the new one, never a
// mixture, an empty file or a missing file.
TEST(ScriviAtomico, KilledAtRandomMomentsLeavesOldOrNew) {
  CartellaProva dir;
  const auto file = dir / "valore.bin";
  const std::string vecchio(3 << 20, 'v');
  const std::string nuovo(2 << 20, 'n');  // shorter: a truncation would show
  const auto c = prova::uccidi_a_caso(
      200, dir.percorso(), [&] { ASSERT_TRUE(scrivi_atomico(file, vecchio)); },
      [&] { (void)scrivi_atomico(file, nuovo); },
      [&] { return prova::quale(leggi_file(file), vecchio, nuovo); });
  prova::controlla_uccisioni(c);
}

}  // namespace
}  // namespace tarno::files
