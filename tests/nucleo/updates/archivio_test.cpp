// Safe unpacking: real tar.gz archives written by libarchive, hostile entries included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "aiuti.hpp"
#include "tarno/updates/archivio.hpp"

namespace tarno::updates {
namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::VoceProva;
using prova::cartella;
using prova::file;
using prova::fisso;
using prova::simbolico;

// Writes real archives, has spacchetta unpack them, and inspects the tree that results. The
// accepted cases check contents, permissions and links; the refused ones check the error kind and
// that no partial output stays behind. Rifiuti runs one such check over a table of hostile
// entries, and the remaining tests cover limits, damaged input, the single release folder and a
// destination already taken. They share one archive path and one destination, so a test that
// unpacks again after a success removes the destination first.
class Archivi : public ::testing::Test {
 protected:
  // The archive is unpacked to <tmp>/gabbia/dentro; <tmp>/gabbia stays otherwise empty, so
  // anything written beside the destination shows.
  std::expected<void, VoceRifiutata> spacchetta_voci(const std::vector<VoceProva>& voci,
                                                     const LimitiArchivio& limiti = {}) {
    // Overwrites the archive of an earlier call, so a test can loop over several lists of entries.
    prova::crea_archivio(tmp_ / "p.tar.gz", voci);
    return spacchetta(tmp_ / "p.tar.gz", destinazione(), limiti);
  }
  fs::path destinazione() const { return tmp_ / "gabbia" / "dentro"; }
  // Only the parent is made here: spacchetta has to create `dentro` itself and refuses one that
  // already exists.
  void SetUp() override { fs::create_directory(tmp_ / "gabbia"); }

  CartellaProva tmp_;
};

TEST_F(Archivi, AlberoNormale) {
  // Names with and without "./" mix on purpose: ./lib/libx.so and lib/libx.so.1 must land in the
  // same folder. That link also comes before its target, lib and share/doc have no entry of their
  // own, and bin/su climbs one level yet stays inside.
  const auto esito = spacchetta_voci({
      cartella("./"),
      cartella("./bin"),
      file("./bin/tarno-3d-viewer", "#!/bin/sh\n", 04755),  // set-uid is not kept
      file("./share/doc/leggimi", "testo", 0600),
      simbolico("./lib/libx.so", "libx.so.1"),
      file("lib/libx.so.1", "elf"),
      simbolico("./bin/su", "../share/doc"),
      fisso("./bin/copia", "share/doc/leggimi"),
      file("vuoto", ""),
  });
  ASSERT_TRUE(esito) << descrizione(esito.error().errore) << " " << esito.error().nome;
  const auto d = destinazione();
  EXPECT_EQ(prova::leggi_file(d / "bin/tarno-3d-viewer"), "#!/bin/sh\n");
  // permissions() includes the set-uid bit, so a surviving 04000 would make this comparison fail.
  EXPECT_EQ(fs::status(d / "bin/tarno-3d-viewer").permissions(), fs::perms(0755));
  // Stored as 0600 and unpacked as 0644: the archive's mode isn't copied as it is.
  EXPECT_EQ(fs::status(d / "share/doc/leggimi").permissions(), fs::perms(0644));
  EXPECT_EQ(fs::read_symlink(d / "lib/libx.so"), "libx.so.1");
  EXPECT_EQ(prova::leggi_file(d / "lib/libx.so"), "elf");
  // Reads through bin/su, a link to a folder: ../share/doc taken from bin leads to share/doc.
  EXPECT_EQ(prova::leggi_file(d / "bin/su/leggimi"), "testo");
  EXPECT_EQ(prova::leggi_file(d / "bin/copia"), "testo");
  // Two names for one file prove a real hard link; a copy would have the same text but a count of
  // 1.
  EXPECT_EQ(fs::hard_link_count(d / "bin/copia"), 2u);
  EXPECT_EQ(fs::file_size(d / "vuoto"), 0u);
  // The extra one is `dentro` itself. The listing doesn't descend into linked folders, so bin/su
  // counts once on both sides.
  EXPECT_EQ(prova::elenco(tmp_ / "gabbia").size(), prova::elenco(d).size() + 1);
}

// One refused archive. `nome` becomes the end of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct CasoRifiuto {
  const char* nome;
  std::vector<VoceProva> voci;
  ErroreArchivio atteso;
};

// Takes the folders and helpers from Archivi; WithParamInterface adds the parameter without
// bringing in a second Test base.
class Rifiuti : public Archivi, public ::testing::WithParamInterface<CasoRifiuto> {};

TEST_P(Rifiuti, NienteRestaNienteEsce) {
  auto voci = GetParam().voci;
  // An accepted file goes first, so there is something to clean up when the refusal comes. Several
  // cases also use it as the name to clash with or the target to link to.
  voci.insert(voci.begin(), file("bin/prima", "scritta prima del rifiuto"));
  const auto esito = spacchetta_voci(voci);
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().errore, GetParam().atteso) << descrizione(esito.error().errore);
  // No destination, nothing beside it, nothing above it.
  EXPECT_TRUE(prova::elenco(tmp_ / "gabbia").empty());
  // Catches what climbs two levels: with l pointing to ../.., l/fuori would land beside p.tar.gz.
  // The expected names are in the sorted order elenco returns.
  EXPECT_EQ(prova::elenco(tmp_.percorso()), (std::vector<std::string>{"gabbia", "p.tar.gz"}));
}

// Devices and pipes have neither bytes nor a link target, so the content stays empty.
VoceProva speciale(std::string nome, VoceProva::Tipo tipo) { return {std::move(nome), tipo, {}, 0644}; }

// Names and link targets follow different rules. A ".." in a name is refused even when the result
// stays inside, as in a/../b; a link target may climb as long as it doesn't leave the root. In the
// chain, x/l points to the root, so x/l/.. is the folder above it, though read as plain text it
// seems to be x. The reversed case shows that the order of the entries must not matter. "a" and
// "./a" count as the same name.
INSTANTIATE_TEST_SUITE_P(
    Voci, Rifiuti,
    ::testing::Values(
        CasoRifiuto{"Risale", {file("../fuori", "x")}, ErroreArchivio::Nome},
        CasoRifiuto{"RisaleDentro", {file("bin/../../fuori", "x")}, ErroreArchivio::Nome},
        CasoRifiuto{"RisaleInMezzo", {file("a/../b", "x")}, ErroreArchivio::Nome},
        CasoRifiuto{"Assoluto", {file("/tmp/fuori", "x")}, ErroreArchivio::Nome},
        CasoRifiuto{"DueVolte", {file("a", "1"), file("./a", "2")}, ErroreArchivio::Nome},
        CasoRifiuto{"CartellaSuFile", {cartella("bin/prima")}, ErroreArchivio::Nome},
        CasoRifiuto{"CollegamentoSuFile", {simbolico("bin/prima", "x")}, ErroreArchivio::Nome},
        CasoRifiuto{"CollegamentoAssoluto", {simbolico("etc", "/etc")}, ErroreArchivio::Collegamento},
        CasoRifiuto{"CollegamentoCheRisale", {simbolico("bin/su", "../..")}, ErroreArchivio::Collegamento},
        CasoRifiuto{"CollegamentoCheRisaleDopo", {simbolico("su", "bin/../../gabbia")},
                    ErroreArchivio::Collegamento},
        // Each link alone stays inside; followed as the system follows them, they lead out.
        CasoRifiuto{"CatenaDiCollegamenti",
                    {simbolico("x/l", ".."), simbolico("y", "x/l/..")},
                    ErroreArchivio::Collegamento},
        CasoRifiuto{"CatenaAlContrario",
                    {simbolico("y", "x/l/.."), simbolico("x/l", "..")},
                    ErroreArchivio::Collegamento},
        CasoRifiuto{"CicloDiCollegamenti", {simbolico("a", "b"), simbolico("b", "a")},
                    ErroreArchivio::Collegamento},
        CasoRifiuto{"AttraversoUnCollegamento",
                    {simbolico("l", "bin"), file("l/dentro", "x")},
                    ErroreArchivio::Collegamento},
        CasoRifiuto{"AttraversoUnCollegamentoCheEsce",
                    {simbolico("l", "../.."), file("l/fuori", "x")},
                    ErroreArchivio::Collegamento},
        CasoRifiuto{"FissoVersoFuori", {fisso("f", "../p.tar.gz")}, ErroreArchivio::Collegamento},
        CasoRifiuto{"FissoAssoluto", {fisso("f", "/etc/hostname")}, ErroreArchivio::Collegamento},
        CasoRifiuto{"FissoVersoIgnoto", {fisso("f", "non-ce")}, ErroreArchivio::Collegamento},
        CasoRifiuto{"FissoAttraversoCollegamento",
                    {simbolico("l", "bin"), fisso("f", "l/prima")},
                    ErroreArchivio::Collegamento},
        CasoRifiuto{"Dispositivo", {speciale("null", VoceProva::Tipo::Dispositivo)}, ErroreArchivio::Tipo},
        CasoRifiuto{"Fifo", {speciale("coda", VoceProva::Tipo::Fifo)}, ErroreArchivio::Tipo}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(Archivi, Limiti) {
  // In order: bytes in one file, bytes in total, number of entries. The first archive has two
  // files of exactly 100, which shows that a file may reach its limit.
  const LimitiArchivio limiti{100, 250, 5};
  EXPECT_TRUE(spacchetta_voci({file("a", std::string(100, 'a')), file("b", std::string(100, 'b'))}, limiti));
  fs::remove_all(destinazione());
  // Each row breaks one limit: 101 bytes in a file; 100 + 100 + 51 = 251 in total with no file too
  // large; six folders, which hold no bytes.
  const std::vector<std::vector<VoceProva>> troppo = {
      {file("a", std::string(101, 'a'))},
      {file("a", std::string(100, 'a')), file("b", std::string(100, 'b')), file("c", std::string(51, 'c'))},
      {cartella("1"), cartella("2"), cartella("3"), cartella("4"), cartella("5"), cartella("6")},
  };
  for (const auto& voci : troppo) {
    const auto esito = spacchetta_voci(voci, limiti);
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().errore, ErroreArchivio::Dimensione);
    EXPECT_FALSE(fs::exists(destinazione()));
  }
}

TEST_F(Archivi, NonUnArchivio) {
  // The third text starts like a gzip header and contains a zero byte, so its length is given: 4
  // bytes plus the 8 of "troncato". Without it the string would end after three.
  for (const std::string& contenuto : {std::string(), std::string("non un archivio"),
                                      std::string("\x1f\x8b\x08\x00troncato", 12)}) {
    prova::scrivi_file(tmp_ / "p.tar.gz", contenuto);
    const auto esito = spacchetta(tmp_ / "p.tar.gz", destinazione());
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().errore, ErroreArchivio::Lettura);
    EXPECT_FALSE(fs::exists(destinazione()));
  }
  // Cut short in the middle of a file's data.
  prova::crea_archivio(tmp_ / "intero.tar.gz", {file("a", std::string(200000, 'a'))});
  const auto intero = prova::leggi_file(tmp_ / "intero.tar.gz");
  // Half of the compressed bytes: the start reads as a valid archive and the data then runs out.
  prova::scrivi_file(tmp_ / "p.tar.gz", intero.substr(0, intero.size() / 2));
  EXPECT_FALSE(spacchetta(tmp_ / "p.tar.gz", destinazione()));
  EXPECT_FALSE(fs::exists(destinazione()));
}

TEST_F(Archivi, UnaCartellaDiRilascio) {
  prova::crea_archivio(tmp_ / "p.tar.gz", {cartella("./r/"), file("./r/bin/x", "1", 0755),
                                           fisso("r/bin/y", "./r/bin/x"), simbolico("r/l", "bin/x")});
  // With UnaCartella the top folder r is dropped. The hard link's target, ./r/bin/x, is named from
  // the archive's root and must lose it too, while the symbolic link's bin/x is relative to the
  // link and holds as written.
  ASSERT_TRUE(spacchetta(tmp_ / "p.tar.gz", destinazione(), {}, Forma::UnaCartella));
  EXPECT_EQ(prova::elenco(destinazione()), (std::vector<std::string>{"bin", "bin/x", "bin/y", "l"}));
  EXPECT_EQ(prova::leggi_file(destinazione() / "l"), "1");
  fs::remove_all(destinazione());
  // In turn: a second top folder, a file outside any folder, a symbolic link and a hard link that
  // leave r. ../s would still be inside the archive's own tree, but r becomes the destination, so
  // it leads out.
  const std::vector<std::pair<std::vector<VoceProva>, ErroreArchivio>> rifiuti = {
      {{file("r/a", "1"), file("s/b", "2")}, ErroreArchivio::Nome},
      {{file("a", "1")}, ErroreArchivio::Nome},
      {{file("r/a", "1"), simbolico("r/l", "../s")}, ErroreArchivio::Collegamento},
      {{file("r/a", "1"), fisso("r/b", "s/a")}, ErroreArchivio::Collegamento},
  };
  for (const auto& [voci, atteso] : rifiuti) {
    prova::crea_archivio(tmp_ / "p.tar.gz", voci);
    const auto esito = spacchetta(tmp_ / "p.tar.gz", destinazione(), {}, Forma::UnaCartella);
    ASSERT_FALSE(esito);
    // The offending entry is the last of its list, so its name identifies the row.
    EXPECT_EQ(esito.error().errore, atteso) << voci.back().nome;
    EXPECT_TRUE(prova::elenco(tmp_ / "gabbia").empty());
  }
}

TEST_F(Archivi, LaDestinazioneEsisteGia) {
  fs::create_directory(destinazione());
  prova::scrivi_file(destinazione() / "mio", "x");
  prova::crea_archivio(tmp_ / "p.tar.gz", {file("a", "1")});
  const auto esito = spacchetta(tmp_ / "p.tar.gz", destinazione());
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().errore, ErroreArchivio::Scrittura);
  // Other refusals remove the destination; this one must not, because the folder was there before
  // the call.
  EXPECT_EQ(prova::leggi_file(destinazione() / "mio"), "x");  // someone else's folder is left alone
}

}  // namespace
}  // namespace tarno::updates
