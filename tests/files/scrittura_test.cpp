/*
 * Checks the atomic file write: the target holds either its old bytes or its new ones, whatever
 * happens on the way. The write goes to a temporary beside the target, named after the process id,
 * which a rename then puts in place. The tests follow that path from the temporary's name, through
 * replacing, failing and a leftover temporary, to a child process killed in the middle of a write.
 * Several of them rebuild the temporary's name with the current process id, so they depend on the
 * write using the same name.
 */
#include "tarno/files/scrittura.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "aiuti/aiuti.hpp"

namespace tarno::files {
namespace {

using prova::CartellaProva;
using prova::leggi_file;
using prova::scrivi_file;

TEST(PercorsoTemporaneo, ReplacesTheExtensionWithTmpAndTheProcessId) {
  struct Caso {
    const char* destinazione;
    const char* atteso;
  };
  // Only the last extension goes: archivio.tar.gz keeps ".tar". A name that merely starts with a
  // dot has no extension, so .config gains the suffix whole, and the dot in the folder /c.d does
  // not count.
  for (const Caso& c : {
           Caso{"/c/recenti.json", "/c/recenti.tmp4321"},
           Caso{"/c/abc.bin", "/c/abc.tmp4321"},
           Caso{"/c/archivio.tar.gz", "/c/archivio.tar.tmp4321"},
           Caso{"/c/senza", "/c/senza.tmp4321"},
           Caso{"/c/.config", "/c/.config.tmp4321"},
           Caso{"/c/.config.json", "/c/.config.tmp4321"},
           Caso{"/c.d/nome", "/c.d/nome.tmp4321"},
           Caso{"relativo.json", "relativo.tmp4321"},
       }) {
    EXPECT_EQ(percorso_temporaneo(c.destinazione, 4321), std::filesystem::path(c.atteso))
        << c.destinazione;
  }
}

TEST(ScriviAtomico, CreatesAndReplacesWithExactBytesLeavingNoTemporary) {
  CartellaProva dir;
  const auto file = dir / "recenti.json";
  ASSERT_TRUE(scrivi_atomico(file, std::string_view("primo contenuto, più lungo")));
  EXPECT_EQ(leggi_file(file), "primo contenuto, più lungo");

  // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
  // would stop at "a".
  const std::string binario("a\0b\xff", 4);
  ASSERT_TRUE(scrivi_atomico(file, binario));
  EXPECT_EQ(leggi_file(file), binario);

  ASSERT_TRUE(scrivi_atomico(file, std::string_view()));
  EXPECT_EQ(leggi_file(file), "");

  std::vector<std::string> nomi;
  for (const auto& e : std::filesystem::directory_iterator(dir.percorso())) {
    nomi.push_back(e.path().filename().string());
  }
  // The full listing fails both on a leftover temporary and on a missing target, which reading an
  // empty file back might not tell apart.
  EXPECT_EQ(nomi, std::vector<std::string>{"recenti.json"});
}

TEST(ScriviAtomico, FailureLeavesTheTargetAndRemovesTheTemporary) {
  CartellaProva dir;
  // The target is a folder: the rename fails after the temporary was written.
  const auto cartella_bersaglio = dir / "bersaglio.json";
  std::filesystem::create_directory(cartella_bersaglio);
  // A file inside shows that the folder was neither emptied nor replaced by the failed rename.
  scrivi_file(cartella_bersaglio / "dentro", "x");
  EXPECT_FALSE(scrivi_atomico(cartella_bersaglio, std::string_view("nuovo")));
  EXPECT_EQ(leggi_file(cartella_bersaglio / "dentro"), "x");
  EXPECT_FALSE(std::filesystem::exists(percorso_temporaneo(cartella_bersaglio, ::getpid())));

  // The folder does not exist: nothing can be created.
  EXPECT_FALSE(scrivi_atomico(dir / "manca" / "f.json", std::string_view("nuovo")));
  EXPECT_FALSE(std::filesystem::exists(dir / "manca"));
}

TEST(ScriviAtomico, StaleTemporaryOfThisProcessIsOverwritten) {
  CartellaProva dir;
  const auto file = dir / "f.json";
  // The leftover is longer than the new content, so opening it without truncating would leave a
  // tail after "nuovo".
  scrivi_file(percorso_temporaneo(file, ::getpid()), "residuo molto più lungo del nuovo");
  ASSERT_TRUE(scrivi_atomico(file, std::string_view("nuovo")));
  EXPECT_EQ(leggi_file(file), "nuovo");
  EXPECT_FALSE(std::filesystem::exists(percorso_temporaneo(file, ::getpid())));
}

// A process killed at any moment of a write leaves the old content or the new one, never a
// mixture, an empty file or a missing file.
TEST(ScriviAtomico, KilledAtRandomMomentsLeavesOldOrNew) {
  CartellaProva dir;
  const auto file = dir / "valore.bin";
  const std::string vecchio(3 << 20, 'v');
  const std::string nuovo(2 << 20, 'n');  // shorter: a truncation would show
  // The first function restores the old content in the parent, the second is the write that gets
  // killed in a child, the third classifies what remains. The ASSERT inside the first leaves only
  // that function, not the test.
  const auto c = prova::uccidi_a_caso(
      200, dir.percorso(), [&] { ASSERT_TRUE(scrivi_atomico(file, vecchio)); },
      [&] { (void)scrivi_atomico(file, nuovo); },
      [&] { return prova::quale(leggi_file(file), vecchio, nuovo); });
  prova::controlla_uccisioni(c);
}

}  // namespace
}  // namespace tarno::files
