// The per-user install: finding it from the executable's path, installing a version beside the
// running one and switching `corrente`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "aiuti.hpp"
#include "tarno/aggiorna/installazione.hpp"

namespace tarno::aggiorna {
namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::file;

constexpr auto ID = "example.tarno.viewer.prova";

// <tmp>/dati/<ID>/versioni/1.1.0/bin/tarno-3d-viewer with corrente -> versioni/1.1.0.
class Installazioni : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the identifier as its name because trova_installazione compares the two.
    radice_ = tmp_ / "dati" / ID;
    fs::create_directories(radice_ / "versioni/1.1.0/bin");
    prova::scrivi_file(radice_ / "versioni/1.1.0/bin/tarno-3d-viewer", "vecchia");
    // The target is relative, in the same form installa_versione writes, so the tests can compare
    // the link's text directly.
    fs::create_directory_symlink("versioni/1.1.0", radice_ / "corrente");
  }
  fs::path eseguibile() const { return radice_ / "versioni/1.1.0/bin/tarno-3d-viewer"; }
  // Dereferences the result unchecked, so `corrente` must still be a link when this is called. A
  // test that breaks the layout takes its Installazione first.
  Installazione installazione() const { return *trova_installazione(eseguibile(), ID); }
  // The package lies in tmp_, outside radice_, so it never shows up in the listings that the tests
  // compare.
  fs::path archivio(const std::vector<prova::VoceProva>& voci) {
    prova::crea_archivio(tmp_ / "p.tar.gz", voci);
    return tmp_ / "p.tar.gz";
  }
  // What must not change when an install fails.
  void come_prima(const std::vector<std::string>& prima) {
    // read_symlink gives the text stored in the link, not a resolved path. It throws when
    // `corrente` is not a link, so this helper only suits tests that leave the link in place.
    EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.1.0");
    EXPECT_EQ(prova::elenco(radice_), prima);
  }

  CartellaProva tmp_;
  fs::path radice_;
};

TEST_F(Installazioni, TrovataDalPercorsoDellEseguibile) {
  const auto i = trova_installazione(eseguibile(), ID);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->radice, radice_);
  EXPECT_EQ(i->versione_in_uso, "1.1.0");
  EXPECT_EQ(i->eseguibile_relativo, "bin/tarno-3d-viewer");
}

TEST_F(Installazioni, AltroveNonEUnInstallazione) {
  // No folder above this file is called versioni, so the search climbs to the root and finds
  // nothing.
  EXPECT_FALSE(trova_installazione(tmp_ / "build/prova/shell/tarno-3d-viewer", ID));
  // A relative path is refused before any folder is looked at.
  EXPECT_FALSE(trova_installazione("bin/tarno-3d-viewer", ID));
  // The layout matches here, but the folder above versioni has another name than the identifier
  // asked for.
  EXPECT_FALSE(trova_installazione(eseguibile(), "altro.identificatore"));
  fs::create_directories(tmp_ / "copia" / ID / "versioni/1.1.0");  // no corrente link
  EXPECT_FALSE(trova_installazione(tmp_ / "copia" / ID / "versioni/1.1.0/tarno-3d-viewer", ID));
  fs::create_directories(tmp_ / "cartella" / ID / "versioni/1.1.0");
  fs::create_directories(tmp_ / "cartella" / ID / "corrente");  // a folder, not a link
  EXPECT_FALSE(trova_installazione(tmp_ / "cartella" / ID / "versioni/1.1.0/tarno-3d-viewer", ID));
}

TEST_F(Installazioni, NuovaVersioneAccantoECorrenteSpostato) {
  // The mode 0755 matters: without the owner's execute bit the package is refused, as the 0644
  // case of the next test shows.
  const auto esito = installa_versione(
      installazione(), Versione{1, 2, 0},
      archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755), file(prova::rilascio("share/x"), "y")}));
  ASSERT_TRUE(esito);
  EXPECT_EQ(esito->cartella, radice_ / "versioni/1.2.0");
  EXPECT_EQ(esito->eseguibile, radice_ / "versioni/1.2.0/bin/tarno-3d-viewer");
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.2.0");
  // Read through the link, so this checks that its relative target resolves to the new folder as
  // well as its text.
  EXPECT_EQ(prova::leggi_file(radice_ / "corrente/bin/tarno-3d-viewer"), "nuova");
  EXPECT_EQ(prova::leggi_file(eseguibile()), "vecchia");  // the running version stays
  // Nothing else: no temporary folder or link left.
  EXPECT_EQ(prova::elenco(radice_),
            (std::vector<std::string>{"corrente", "versioni", "versioni/1.1.0", "versioni/1.1.0/bin",
                                      "versioni/1.1.0/bin/tarno-3d-viewer", "versioni/1.2.0",
                                      "versioni/1.2.0/bin", "versioni/1.2.0/bin/tarno-3d-viewer",
                                      "versioni/1.2.0/share", "versioni/1.2.0/share/x"}));
}

TEST_F(Installazioni, PacchettoRifiutatoLasciaTuttoComEra) {
  // Taken once, before the first package: every refusal in the loop has to lead back to this same
  // listing.
  const auto prima = prova::elenco(radice_);
  for (const auto& voci : std::vector<std::vector<prova::VoceProva>>{
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755), file("../../fuori", "x")},
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755), file("/tmp/fuori", "x")},
           {file(prova::rilascio("bin/tarno-3d-viewer"), "non eseguibile", 0644)},
           {file(prova::rilascio("tarno-3d-viewer"), "altrove", 0755)},
           // Flat, without the release archive's folder.
           {file("bin/tarno-3d-viewer", "nuova", 0755)},
           // A second top-level folder.
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755), file("altra/x", "y")},
           // A link out of the version's folder, into the running one.
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755),
            prova::simbolico(prova::rilascio("vecchia"), "../1.1.0/bin/tarno-3d-viewer")},
       }) {
    const auto esito = installa_versione(installazione(), Versione{1, 2, 0}, archivio(voci));
    ASSERT_FALSE(esito);
    // Checked after each package, so that what one refusal leaves behind is reported under that
    // package and not a later one.
    come_prima(prima);
  }
  EXPECT_FALSE(fs::exists(tmp_ / "dati/fuori"));
  EXPECT_FALSE(fs::exists("/tmp/fuori"));
}

TEST_F(Installazioni, UnaCartellaRimastaDellaStessaVersioneVieneSostituita) {
  // Version 1.2.0 exists but is not in use, since `corrente` still points to 1.1.0. That is why it
  // may be replaced, unlike the version in MaiSopraLaVersioneInUso.
  fs::create_directories(radice_ / "versioni/1.2.0");
  prova::scrivi_file(radice_ / "versioni/1.2.0/mezza", "da un'installazione interrotta");
  ASSERT_TRUE(installa_versione(installazione(), Versione{1, 2, 0},
                                archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755)})));
  // The old file must be gone: the folder is replaced as a whole, and the package is not unpacked
  // over what was there.
  EXPECT_FALSE(fs::exists(radice_ / "versioni/1.2.0/mezza"));
  EXPECT_EQ(prova::leggi_file(radice_ / "corrente/bin/tarno-3d-viewer"), "nuova");
}

TEST_F(Installazioni, ScambioFallitoRimetteLaCartellaDiPrima) {
  fs::create_directories(radice_ / "versioni/1.2.0");
  prova::scrivi_file(radice_ / "versioni/1.2.0/mezza", "x");
  // `corrente` turned into a folder between finding the install and switching: the rename fails.
  const auto inst = installazione();
  fs::remove(radice_ / "corrente");
  // The inner folder gives the listing something to show that the contents of `corrente` were left
  // alone too.
  fs::create_directories(radice_ / "corrente/dentro");
  const auto prima = prova::elenco(radice_);
  // The package is good, so unpacking, setting the old 1.2.0 aside and moving the new one into
  // place all succeed first. Only the last rename fails, and all the earlier steps have to be
  // undone.
  EXPECT_FALSE(installa_versione(inst, Versione{1, 2, 0}, archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "n", 0755)})));
  // Compares listings only, because come_prima would try to read `corrente` as a link. The listing
  // includes versioni/1.2.0/mezza, which proves that the earlier folder came back.
  EXPECT_EQ(prova::elenco(radice_), prima);
}

TEST_F(Installazioni, MaiSopraLaVersioneInUso) {
  const auto prima = prova::elenco(radice_);
  // The package itself would be accepted; the refusal comes from the version's name, 1.1.0, being
  // equal to versione_in_uso.
  EXPECT_FALSE(installa_versione(installazione(), Versione{1, 1, 0},
                                 archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "n", 0755)})));
  come_prima(prima);
}

}  // namespace
}  // namespace tarno::aggiorna
