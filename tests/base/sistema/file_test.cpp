// The open file through real files: positional reads that stop short at the end of the file, exact
// reads that fail there, writes at an offset, a second handle that outlives the first, and which
// file an open file is.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tarno/prova/file.hpp"
#include "tarno/prova/file_aperto.hpp"
#include "tarno/sistema/file.hpp"

namespace tarno::sistema {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> byte_di(std::string_view testo) {
  return {reinterpret_cast<const std::uint8_t*>(testo.data()), testo.size()};
}
std::string testo_di(std::span<const std::uint8_t> byte) { return {byte.begin(), byte.end()}; }

FileAperto apri(const fs::path& p) {
  auto f = apri_da_leggere(p);
  EXPECT_TRUE(f.has_value()) << p;
  return f ? std::move(*f) : FileAperto();
}

TEST(FileAperto, LettureAllaFineDelFile) {
  prova::CartellaProva d;
  prova::scrivi_file(d / "m.stl", "0123456789");
  const FileAperto f = apri(d / "m.stl");
  struct Caso {
    std::uint64_t posizione;
    std::size_t chiesti;
    std::string fino;      // what leggi_fino_a gives: short only at the end
    bool esatti;           // whether leggi_esatti_a succeeds
  };
  for (const auto& c : {Caso{0, 10, "0123456789", true}, Caso{3, 4, "3456", true}, Caso{6, 8, "6789", false},
                        Caso{9, 1, "9", true}, Caso{10, 1, "", false}, Caso{25, 4, "", false},
                        Caso{4, 0, "", true}}) {
    SCOPED_TRACE(testing::Message() << "da " << c.posizione << ", " << c.chiesti << " byte");
    std::vector<std::uint8_t> dati(c.chiesti, '#');
    const auto letti = f.leggi_fino_a(dati, c.posizione);
    ASSERT_TRUE(letti.has_value());
    EXPECT_EQ(testo_di(std::span(dati).first(*letti)), c.fino);
    const auto una = f.leggi_a(dati, c.posizione);  // one call: never more than is there
    ASSERT_TRUE(una.has_value());
    EXPECT_LE(*una, c.fino.size());
    const auto esatti = f.leggi_esatti_a(dati, c.posizione);
    EXPECT_EQ(esatti.has_value(), c.esatti);
    if (!c.esatti) {
      EXPECT_EQ(esatti.error(), std::errc::io_error);
    }
  }
}

TEST(FileAperto, ScritturaAUnaPosizioneECopia) {
  prova::CartellaProva d;
  FileAperto f = prova::crea_esclusivo(d / "nuovo.bin");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.scrivi_tutto_a(byte_di("abcdef"), 0).has_value());
  ASSERT_TRUE(f.scrivi_tutto_a(byte_di("XY"), 2).has_value());
  ASSERT_TRUE(f.scrivi_tutto_a(byte_di("!"), 8).has_value());  // beyond the end: a hole of zeros
  ASSERT_TRUE(f.sincronizza().has_value());
  EXPECT_EQ(prova::leggi_file(d / "nuovo.bin"), std::string("abXYef\0\0!", 9));

  FileAperto copia = prova::crea_esclusivo(d / "copia.bin");
  ASSERT_TRUE(copia_contenuto(f, copia, 6).has_value());
  EXPECT_EQ(copia_contenuto(f, copia, 20).error(), std::errc::io_error);  // the source is shorter
  ASSERT_TRUE(copia.chiudi_riferendo().has_value());
  EXPECT_EQ(prova::leggi_file(d / "copia.bin").substr(0, 6), "abXYef");
  EXPECT_FALSE(copia.chiudi_riferendo().has_value());  // nothing held any more
}

TEST(FileAperto, IlDuplicatoRestaApertoEDiceLoStessoFile) {
  prova::CartellaProva d;
  prova::scrivi_file(d / "a.stl", "aaaa");
  prova::scrivi_file(d / "b.stl", "aaaa");  // the same content and size: another file all the same
  FileAperto a = apri(d / "a.stl");
  const FileAperto altro_a = apri(d / "a.stl");
  const FileAperto b = apri(d / "b.stl");
  auto duplicato = a.duplica();
  ASSERT_TRUE(duplicato.has_value());
  EXPECT_NE(duplicato->get(), a.get());

  const auto sa = a.stato(), sd = duplicato->stato(), sa2 = altro_a.stato(), sb = b.stato();
  ASSERT_TRUE(sa && sd && sa2 && sb);
  EXPECT_EQ(sd->identita, sa->identita);   // two handles of one open file
  EXPECT_EQ(sa2->identita, sa->identita);  // two openings of one file
  EXPECT_NE(sb->identita, sa->identita);   // two files
  EXPECT_TRUE(sa->regolare);
  EXPECT_EQ(sa->byte, 4u);
  EXPECT_EQ(stato(d / "a.stl").value(), *sa);  // by name: the same file, unchanged

  a.chiudi();
  EXPECT_FALSE(a);
  std::array<std::uint8_t, 4> dati{};
  ASSERT_TRUE(duplicato->leggi_esatti_a(dati, 0).has_value());  // the duplicate outlives it
  EXPECT_EQ(testo_di(dati), "aaaa");
}

TEST(FileAperto, NonApertoEErrori) {
  prova::CartellaProva d;
  const FileAperto nessuno;
  EXPECT_FALSE(nessuno);
  std::array<std::uint8_t, 1> dati{};
  EXPECT_FALSE(nessuno.leggi_a(dati, 0).has_value());
  EXPECT_FALSE(nessuno.scrivi_tutto_a(dati, 0).has_value());
  EXPECT_FALSE(nessuno.duplica().has_value());
  EXPECT_EQ(apri_da_leggere(d / "assente.stl").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(stato(d / "assente.stl").error(), std::errc::no_such_file_or_directory);
  // A folder is no regular file, and a FIFO (where the system has them) opens without a writer.
  fs::create_directory(d / "cartella");
  EXPECT_FALSE(stato(d / "cartella").value().regolare);
  if (prova::crea_fifo(d / "fifo.stl")) {
    const auto fifo = apri_da_leggere(d / "fifo.stl");
    ASSERT_TRUE(fifo.has_value());
    EXPECT_FALSE(fifo->stato().value().regolare);
  }
  // Written through a file opened for reading: refused.
  prova::scrivi_file(d / "sola.stl", "x");
  const FileAperto sola = apri(d / "sola.stl");
  EXPECT_FALSE(sola.scrivi_tutto_a(dati, 0).has_value());
}

}  // namespace
}  // namespace tarno::sistema
