/*
 * Runs the store of recent files against real files in a temporary folder, checking what loading
 * accepts and drops, what a change saves, and what listing and reopening answer once a model has
 * gone. The usual path is to build a store on the fixture's config folder, which loads
 * recenti.json, then change it, call attendi_scrittura and compare the file's bytes with the
 * serialised list. That wait has to come before the file is read. The last two tests cover
 * locking: the change hook must be able to read the store, and several threads may change it at
 * once.
 */
#include "tarno/menu/archivio_recenti.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "aiuti/aiuti.hpp"
#include "banco_archivio.hpp"
#include "tarno/files/scrittura.hpp"

namespace tarno::menu {
namespace {

using prova::leggi_file;
using prova::scrivi_file;
namespace fs = std::filesystem;

class Archivio : public BancoArchivio {
 protected:
  // SetUp makes only the folder m, so the config folder is created here. The text goes in before a
  // store is built, because the constructor is what reads it.
  void scrivi_recenti(const std::string& testo) {
    fs::create_directories(config);
    scrivi_file(file, testo);
  }
};

TEST_F(Archivio, MalformedOrUnreadableFileLoadsEmptyAndIsLeftUntouched) {
  const std::string a = modello("a.stl").string();
  // In turn: a negative time, a missing path, a repeated key, a comma after the record, a byte
  // that is not UTF-8, a byte order mark followed by such a byte, and a file of zero bytes. The
  // model a exists, so the entries naming it are lost to the bad text and not to pruning.
  for (const std::string& testo : {
           R"({"voci":[{"percorso":")" + a + R"(","quando":-5}]})",
           std::string(R"({"voci":[{"quando":5}]})"),
           R"({"voci":[{"percorso":")" + a + R"(","percorso":")" + a + R"(","quando":5}]})",
           R"({"voci":[[")" + a + R"(",5]]} ,)",
           R"({"voci":[[")" + a + "\xFF" + R"(",5]]})",
           std::string("\xEF\xBB\xBF\xFF"),
           std::string(),
       }) {
    scrivi_recenti(testo);
    ArchivioRecenti archivio(config);
    EXPECT_TRUE(archivio.istantanea().voci.empty()) << testo;
    // Lets any write started by the load finish, so that the comparison below would notice it.
    archivio.attendi_scrittura();
    EXPECT_EQ(leggi_file(file), testo);
  }
  fs::remove(file);
  ArchivioRecenti senza_file(config);
  EXPECT_TRUE(senza_file.istantanea().voci.empty());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Archivio, LoadAcceptsArrayEntriesAndUnknownMembersAndPrunesWithoutWriting) {
  // Written with forward slashes, which every system reads as separators and JSON leaves unescaped
  // (the temporary folder's name is ASCII).
  const std::string a = modello("a.stl").generic_string(), b = modello("b.step").generic_string();
  const std::string sparito = (dir / "m" / "sparito.obj").generic_string();
  // Mixes both entry forms, array and object, with unknown members at both levels. Of the four
  // entries two are models, one is a file never created and one is the folder m, which exists but
  // is not a file.
  const std::string testo = R"({"nuovo":{"x":[1]},"voci":[[")" + b + R"(",30],{"percorso":")" +
                            sparito + R"(","quando":20},{"altro":true,"quando":10,"percorso":")" + a +
                            R"("},[")" + (dir / "m").generic_string() + R"(",5]]})";
  scrivi_recenti(testo);
  ArchivioRecenti archivio(config);
  EXPECT_EQ(archivio.istantanea(), (Recenti{{{b, 30}, {a, 10}}})) << "missing file and folder dropped";
  archivio.attendi_scrittura();
  EXPECT_EQ(leggi_file(file), testo) << "the pruning at load is not written";

  // The next change writes the pruned list.
  archivio.aggiungi(b, 40);
  archivio.attendi_scrittura();
  // The entry for b goes from 30 to 40 instead of appearing twice, and the two entries pruned at
  // load are now gone from the file too.
  EXPECT_EQ(leggi_file(file), scritto(Recenti{{{b, 40}, {a, 10}}}));
}

TEST_F(Archivio, LoadKeepsFifteenEntriesWithDistinctPaths) {
  Recenti su_disco;
  // Fills voci directly, because aggiungi would stop at fifteen entries. Times fall from 100 to
  // 81, newest first.
  for (int i = 0; i < 20; ++i) su_disco.voci.push_back({modello(std::to_string(i) + ".stl"), 100u - i});
  // Another spelling of 0.stl, placed second. The path type compares the two as different because
  // of the "." component, so only a comparison of normalised paths finds the duplicate.
  su_disco.voci.insert(su_disco.voci.begin() + 1, Voce{dir / "m" / "." / "0.stl", 99});
  scrivi_recenti(scritto(su_disco));
  ArchivioRecenti archivio(config);
  const Recenti r = archivio.istantanea();
  ASSERT_EQ(r.voci.size(), MAX_VOCI);
  EXPECT_EQ(r.voci[0], su_disco.voci[0]);
  // Index 2 on disk is 1.stl. The 21 entries lose the duplicate and then the last five, which
  // leaves 0.stl to 14.stl.
  EXPECT_EQ(r.voci[1], su_disco.voci[2]);
  EXPECT_EQ(r.voci[14].percorso, modello("14.stl"));
}

TEST_F(Archivio, AddSavesAndTheSixteenthFileDropsTheOldest) {
  ArchivioRecenti archivio(config);
  int cambi = 0;
  archivio.imposta_al_cambio([&] { ++cambi; });
  for (int i = 0; i < 16; ++i) archivio.aggiungi(modello(std::to_string(i) + ".stl"), 1000 + i);
  EXPECT_EQ(cambi, 16);
  const Recenti r = archivio.istantanea();
  ASSERT_EQ(r.voci.size(), 15u);
  EXPECT_EQ(r.voci.front().percorso, modello("15.stl"));
  EXPECT_EQ(r.voci.back().percorso, modello("1.stl"));
  archivio.attendi_scrittura();
  EXPECT_EQ(leggi_file(file), scritto(r));
  EXPECT_EQ(leggi_recenti(leggi_file(file))->voci.size(), 15u);

  // The same file named with a doubled separator is the same entry.
  const fs::path doppio = fs::path(dir.percorso().string() + "//m//3.stl");
  archivio.aggiungi(doppio, 2000);
  // 3.stl is already listed, so it moves to the front with its new time and no other entry is
  // dropped.
  EXPECT_EQ(archivio.istantanea().voci.size(), 15u);
  EXPECT_EQ(archivio.istantanea().voci.front(), (Voce{doppio, 2000}));

  // A new store reads back what was saved.
  archivio.attendi_scrittura();
  // Built after the wait, since its constructor reads the file and a pending save would show it an
  // older list.
  ArchivioRecenti riletto(config);
  EXPECT_EQ(riletto.istantanea(), archivio.istantanea());
}

TEST_F(Archivio, ListingAfterADeletionRenumbersRewritesAndCallsTheHook) {
  ArchivioRecenti archivio(config);
  archivio.aggiungi(modello("a.stl"), 10);
  archivio.aggiungi(modello("b \"2\".step"), 20);
  archivio.aggiungi(modello("c.obj"), 30);
  int cambi = 0;
  // Set after the three additions, so cambi counts only what the listings cause.
  archivio.imposta_al_cambio([&] { ++cambi; });

  auto risposta = archivio.recenti_elenco();
  EXPECT_FALSE(risposta.cambiato);
  EXPECT_EQ(cambi, 0);
  EXPECT_EQ(risposta.json,
            R"([{"numero":0,"nome":"c.obj","quando":30},{"numero":1,"nome":"b \"2\".step","quando":20},)"
            R"({"numero":2,"nome":"a.stl","quando":10}])");

  // Takes away number 0. Numbers are positions in the current list, so b goes from 1 to 0 and a
  // from 2 to 1.
  fs::remove(modello("c.obj"));
  risposta = archivio.recenti_elenco();
  EXPECT_TRUE(risposta.cambiato);
  EXPECT_EQ(cambi, 1);
  EXPECT_EQ(risposta.json,
            R"([{"numero":0,"nome":"b \"2\".step","quando":20},{"numero":1,"nome":"a.stl","quando":10}])");
  archivio.attendi_scrittura();
  EXPECT_EQ(leggi_file(file), scritto(Recenti{{{modello("b \"2\".step"), 20}, {modello("a.stl"), 10}}}));

  fs::remove(modello("a.stl"));
  fs::remove(modello("b \"2\".step"));
  risposta = archivio.recenti_elenco();
  EXPECT_EQ(risposta.json, "[]");
  archivio.attendi_scrittura();
  EXPECT_EQ(leggi_file(file), "{\n  \"voci\": []\n}");
}

TEST_F(Archivio, ListingShowsNamesThatAreNotUnicodeWithReplacements) {
  ArchivioRecenti archivio(config);
  archivio.aggiungi(modello("caf\xE9\x01.stl"), 1);
  // E9 starts a sequence that is never completed, so it becomes U+FFFD (EF BF BD). The control
  // byte 01 is valid UTF-8, but JSON requires it to be escaped.
  EXPECT_EQ(archivio.recenti_elenco().json, "[{\"numero\":0,\"nome\":\"caf\xEF\xBF\xBD\\u0001.stl\",\"quando\":1}]");
}

TEST_F(Archivio, ReopenErrors) {
  ArchivioRecenti archivio(config);
  archivio.aggiungi(modello("a.stl"), 10);
  archivio.aggiungi(modello("b.stl"), 20);
  EXPECT_EQ(archivio.apri_recente(1), modello("a.stl"));
  EXPECT_EQ(archivio.apri_recente(0), modello("b.stl"));

  const auto oltre = archivio.apri_recente(2);
  ASSERT_FALSE(oltre);
  EXPECT_EQ(testo_errore_recenti(oltre.error()), "recente sconosciuto");
  // The largest index must not wrap round to a valid position.
  EXPECT_EQ(archivio.apri_recente(UINT64_MAX).error(), ErroreApriRecente::recente_sconosciuto);

  // Only the disk changes here. The store still holds the old path, so number 1 is known but its
  // file is gone, which is a different error from an unknown number.
  fs::rename(modello("a.stl"), dir / "m" / "spostato.stl");
  const auto sparito = archivio.apri_recente(1);
  ASSERT_FALSE(sparito);
  EXPECT_EQ(testo_errore_recenti(sparito.error()), "file-sparito");
  EXPECT_EQ(archivio.istantanea().voci.size(), 2u) << "still listed until the next listing";

  fs::create_directory(dir / "m" / "cartella.stl");
  archivio.aggiungi(dir / "m" / "cartella.stl", 30);
  EXPECT_EQ(archivio.apri_recente(0).error(), ErroreApriRecente::file_sparito);

  // The listing drops both the folder and the moved file. Only b is left, as number 0, so number 1
  // becomes unknown.
  EXPECT_EQ(archivio.recenti_elenco().json, R"([{"numero":0,"nome":"b.stl","quando":20}])");
  EXPECT_EQ(archivio.apri_recente(1).error(), ErroreApriRecente::recente_sconosciuto);
}

TEST_F(Archivio, ClearWritesTheThreeLineEmptyList) {
  ArchivioRecenti archivio(config);
  archivio.aggiungi(modello("a.stl"), 10);
  int cambi = 0;
  archivio.imposta_al_cambio([&] { ++cambi; });
  archivio.svuota();
  EXPECT_EQ(cambi, 1);
  EXPECT_TRUE(archivio.istantanea().voci.empty());
  archivio.attendi_scrittura();
  EXPECT_EQ(leggi_file(file), "{\n  \"voci\": []\n}");
  EXPECT_EQ(archivio.recenti_elenco().json, "[]");
}

TEST_F(Archivio, WithoutAFolderTheListLivesInMemoryOnly) {
  ArchivioRecenti archivio(std::nullopt);
  archivio.aggiungi(modello("a.stl"), 10);
  EXPECT_EQ(archivio.recenti_elenco().json, R"([{"numero":0,"nome":"a.stl","quando":10}])");
  EXPECT_EQ(archivio.apri_recente(0), modello("a.stl"));
  // Looks at the parent of the usual folder, so even an empty directory left behind would fail the
  // test.
  EXPECT_FALSE(fs::exists(dir / "config"));
}

// The hook runs after the store's lock is released: the submenu rebuild takes its own lock and
// then reads the store, possibly from another thread.
TEST_F(Archivio, HookRunsWithoutTheStoresLock) {
  ArchivioRecenti archivio(config);
  archivio.aggiungi(modello("a.stl"), 10);
  std::vector<bool> letture;
  archivio.imposta_al_cambio([&] {
    auto lettura = std::async(std::launch::async, [&] { return archivio.istantanea(); });
    letture.push_back(lettura.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    if (!letture.back()) std::abort();  // a held lock would block the rest of the test forever
  });
  archivio.aggiungi(modello("b.stl"), 20);
  fs::remove(modello("b.stl"));
  (void)archivio.recenti_elenco();
  archivio.svuota();
  // One reading for each call of the hook: the addition of b, the listing that prunes it, and the
  // clearing.
  EXPECT_EQ(letture, (std::vector<bool>{true, true, true}));
}

// Many threads at once: the list keeps its invariants and the file holds one state of it.
TEST_F(Archivio, ConcurrentChangesKeepTheFileConsistent) {
  ArchivioRecenti archivio(config);
  std::vector<fs::path> modelli;
  for (int i = 0; i < 20; ++i) modelli.push_back(modello(std::to_string(i) + ".stl"));
  std::vector<std::thread> fili;
  for (int t = 0; t < 4; ++t) {
    fili.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // The threads start at models 0, 7, 14 and 1 and take 50 steps over 20 models, so they
        // keep adding paths that others have just added.
        archivio.aggiungi(modelli[(t * 7 + i) % modelli.size()], static_cast<std::uint64_t>(i));
        (void)archivio.recenti_elenco();
        (void)archivio.apri_recente(static_cast<std::uint64_t>(i % 16));
      }
    });
  }
  for (auto& f : fili) f.join();
  const Recenti r = archivio.istantanea();
  // Each thread adds all 20 models and none is deleted, so the list must end full.
  EXPECT_EQ(r.voci.size(), 15u);
  archivio.attendi_scrittura();
  // Fails if an older state is written after a newer one.
  EXPECT_EQ(leggi_file(file), scritto(r));
}

}  // namespace
}  // namespace tarno::menu
