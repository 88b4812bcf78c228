/*
 * Checks that leggi_file returns a whole file up to and including the given limit, and an error
 * for anything it cannot read.
 */
#include "tarno/files/lettura.hpp"

#include <gtest/gtest.h>

#include <string>

#include "aiuti/aiuti.hpp"

namespace tarno::files {
namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::scrivi_file;

TEST(LeggiFile, LimiteInclusoECasiIlleggibili) {
  CartellaProva d;
  const std::string quattro_k(4096, 'k');
  scrivi_file(d / "giusto", quattro_k);
  // 4097 bytes, one more than the limit used below.
  scrivi_file(d / "oltre", quattro_k + "!");
  scrivi_file(d / "vuoto", "");
  fs::create_directory(d / "cartella");

  auto giusto = leggi_file(d / "giusto", 4096);
  ASSERT_TRUE(giusto.has_value());
  EXPECT_EQ(std::string(giusto->begin(), giusto->end()), quattro_k);
  // A limit of 0 still admits an empty file.
  auto vuoto = leggi_file(d / "vuoto", 0);
  ASSERT_TRUE(vuoto.has_value());
  EXPECT_TRUE(vuoto->empty());

  EXPECT_EQ(leggi_file(d / "oltre", 4096).error(), std::errc::file_too_large);
  EXPECT_EQ(leggi_file(d / "manca", 4096).error(), std::errc::no_such_file_or_directory);
  // Only the failure is checked, not which error a folder gives.
  EXPECT_FALSE(leggi_file(d / "cartella", 4096).has_value());
}

}  // namespace
}  // namespace tarno::files
