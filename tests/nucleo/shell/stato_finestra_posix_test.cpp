// The window state's file on POSIX: a folder of the user's alone, and a FIFO in the file's place.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tarno/prova/file.hpp"
#include "tarno/shell/stato_finestra.hpp"

namespace tarno::shell {
namespace {

namespace fs = std::filesystem;
using piattaforma::StatoFinestra;

TEST(StatoFinestra, CartellaPrivataENessunaFifo) {
  tarno::prova::CartellaProva tmp;
  const fs::path cartella = tmp.percorso() / "config" / "app";
  ASSERT_TRUE(salva_stato_finestra(cartella, StatoFinestra{60, 50, 900, 640, true, false, false}));
  EXPECT_EQ(fs::status(cartella).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove(cartella / FILE_STATO_FINESTRA);
  ASSERT_EQ(::mkfifo((cartella / FILE_STATO_FINESTRA).c_str(), 0600), 0);
  EXPECT_FALSE(carica_stato_finestra(cartella));  // never opened: it would wait for a writer
}

}  // namespace
}  // namespace tarno::shell
