// Reading whole files on POSIX: through a symbolic link, and a FIFO refused without blocking.
#include "tarno/files/lettura.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "aiuti/aiuti.hpp"

namespace tarno::files {
namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::scrivi_file;

TEST(LeggiFile, CollegamentoEFifo) {
  CartellaProva d;
  scrivi_file(d / "giusto", std::string(4096, 'k'));
  fs::create_symlink("giusto", d / "collegamento");
  ASSERT_EQ(::mkfifo((d / "tubo").c_str(), 0600), 0);
  auto collegato = leggi_file(d / "collegamento", 4096);
  ASSERT_TRUE(collegato.has_value());
  EXPECT_EQ(collegato->size(), 4096u);
  // A pipe is not a regular file: refused without blocking on a writer that never comes.
  EXPECT_FALSE(leggi_file(d / "tubo", 4096).has_value());
}

}  // namespace
}  // namespace tarno::files
