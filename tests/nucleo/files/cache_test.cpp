/*
 * Checks the on-disk cache through its public calls: how a key becomes a file name, which reads
 * and writes are refused and with what text, and how old entries are removed. The fixture gives
 * each test its own temporary folder, and `voce` computes where an entry must lie, so tests can
 * plant, age or inspect files without going through the cache. Writing creates the "modelli"
 * folder on demand, so tests that plant files first create it themselves. A successful write also
 * starts maintenance on another thread, whose effect has to be waited for.
 */
#include "tarno/files/cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "aiuti/aiuti.hpp"
#include "tarno/files/scrittura.hpp"

namespace tarno::files {
namespace {

using prova::CartellaProva;
using prova::leggi_file;
using prova::scrivi_file;

// Only a view: the text must outlive the call that uses it. A temporary string in the same
// expression does.
std::span<const std::uint8_t> byte_di(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string come_testo(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

std::vector<std::string> nomi_in(const std::filesystem::path& cartella) {
  std::vector<std::string> nomi;
  for (const auto& e : std::filesystem::directory_iterator(cartella)) {
    nomi.push_back(e.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted to be comparable.
  std::ranges::sort(nomi);
  return nomi;
}

// A cache inside a temporary folder standing in for the platform's per-user cache folder.
class Cache : public ::testing::Test {
 protected:
  CartellaProva app;
  // Built from `app`, so it must stay declared after it. This only forms the path; no folder is
  // created yet.
  std::optional<CartellaCache> cartella = cartella_cache(app.percorso());
  std::filesystem::path voce(std::string_view chiave) const {
    // Dereferences the name unchecked, so pass only keys that nome_in_cache accepts.
    return cartella->percorso() / *nome_in_cache(chiave);
  }
};

TEST(CartellaCacheTest, JoinsModelliOnlyToAnAbsoluteFolder) {
  // An absolute folder on any system: the root of the current folder ("/" or a drive's).
  const auto app = std::filesystem::current_path().root_path() / "home" / "u" / ".cache" / "id";
  const auto cartella = cartella_cache(app);
  ASSERT_TRUE(cartella);
  EXPECT_EQ(cartella->percorso(), app / "modelli");
  // A missing, empty or relative base gives no cache at all, rather than one that depends on the
  // current folder.
  EXPECT_FALSE(cartella_cache(std::nullopt));
  EXPECT_FALSE(cartella_cache(std::filesystem::path()));
  EXPECT_FALSE(cartella_cache(std::filesystem::path("relativa/id")));
}

TEST(NomeInCache, Sha256OfTheKeyInLowerCaseHexThenBin) {
  // The name is 64 hex digits plus ".bin", whatever the key holds. Changing the scheme would
  // orphan the entries already on disk.
  EXPECT_EQ(nome_in_cache("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.bin");
  // The key's UTF-8 bytes are hashed: "é" is C3 A9.
  EXPECT_EQ(nome_in_cache("\xC3\xA9"),
            "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c.bin");
}

// A key is 1 to 256 bytes of valid UTF-8 without control characters. The limit counts bytes, not
// characters.
TEST(NomeInCache, KeyLimits) {
  struct Caso {
    std::string chiave;
    bool valida;
    const char* perche;
  };
  std::string e_accentate;
  // 128 characters of two bytes each land exactly on the 256-byte limit.
  for (int i = 0; i < 128; ++i) e_accentate += "\xC3\xA9";
  // Pairs of rows sit on either side of a limit: 256 and 257 bytes, U+009F and U+00A0. The NUL row
  // gives its length, because a plain literal would end at the NUL and test only "a".
  for (const Caso& c : {
           Caso{std::string(256, 'a'), true, "256 ASCII bytes"},
           Caso{std::string(257, 'a'), false, "257 ASCII bytes"},
           Caso{e_accentate, true, "128 two-byte characters = 256 bytes"},
           Caso{e_accentate + e_accentate.substr(0, 144), false, "200 two-byte characters = 400 bytes"},
           Caso{"", false, "empty"},
           Caso{"a\nb", false, "line feed"},
           Caso{"a\tb", false, "tab"},
           Caso{std::string("a\0b", 3), false, "NUL"},
           Caso{"a\x7F", false, "U+007F"},
           Caso{"a\xC2\x85", false, "U+0085"},
           Caso{"a\xC2\x9F", false, "U+009F"},
           Caso{"a\xC2\xA0", true, "U+00A0"},
           Caso{" ~", true, "space and tilde"},
           Caso{"modello-\xE6\xA8\xA1\xE5\x9E\x8B", true, "CJK"},
           Caso{"a\xFF", false, "not UTF-8"},
           Caso{"a\xC0\xAF", false, "overlong"},
       }) {
    EXPECT_EQ(nome_in_cache(c.chiave).has_value(), c.valida) << c.perche;
  }
}

TEST_F(Cache, ReadAnswersAssenteForEveryFailure) {
  // Creates the folder and one good entry, so the failures in the loop come from the keys and not
  // from an empty cache.
  ASSERT_TRUE(cache_scrivi("k", byte_di("v"), cartella));
  for (const std::string& chiave : {std::string(), std::string("a\nb"), std::string("mai scritta"),
                                    std::string(257, 'a')}) {
    const auto letto = cache_leggi(chiave, cartella);
    ASSERT_FALSE(letto) << chiave;
    EXPECT_EQ(testo_errore_cache_leggi(letto.error()), "assente");
    EXPECT_FALSE(cache_trova(chiave, cartella)) << chiave;
  }
  EXPECT_FALSE(cache_leggi("k", std::nullopt));
  EXPECT_FALSE(cache_trova("k", std::nullopt));
  // An entry name taken by a folder is not an entry.
  std::filesystem::create_directory(voce("cartella"));
  EXPECT_FALSE(cache_leggi("cartella", cartella));
  EXPECT_FALSE(cache_trova("cartella", cartella));
  // The refused reads above have not disturbed the good entry.
  EXPECT_EQ(come_testo(*cache_leggi("k", cartella)), "v");
  const auto trovata = cache_trova("k", cartella);
  ASSERT_TRUE(trovata);
  EXPECT_EQ(trovata->percorso, voce("k"));
  EXPECT_EQ(trovata->byte, 1u);
}

TEST_F(Cache, WriteErrorsInTheOrderTheyAreChecked) {
  // No body at all, which is different from an empty one: an empty value can be stored.
  const auto nessun_corpo = std::optional<std::span<const std::uint8_t>>();
  const auto corpo = std::optional(byte_di("valore"));
  const std::string lunga(257, 'k');
  CartellaProva occupata;
  // A plain file holds the name "modelli", so the cache folder cannot be created there.
  scrivi_file(occupata / "modelli", "un file dove andrebbe la cartella");
  struct Caso {
    std::optional<std::string_view> chiave;
    std::optional<std::span<const std::uint8_t>> corpo;
    std::optional<CartellaCache> cartella;
    std::string_view atteso;
  };
  // Several rows have more than one fault, and the text shows which check comes first. The first
  // row lacks key, body and folder and reports the key; "abc" without body or folder reports the
  // body; the empty key without a folder reports the key. A line feed or a non-ASCII letter counts
  // as a missing key, while a tab gets as far as the validity check.
  for (const Caso& c : {
           Caso{std::nullopt, nessun_corpo, std::nullopt, "chiave mancante"},
           Caso{"caff\xC3\xA8", corpo, cartella, "chiave mancante"},
           Caso{"a\nb", corpo, cartella, "chiave mancante"},
           Caso{"abc", nessun_corpo, std::nullopt, "corpo non binario"},
           Caso{"", corpo, std::nullopt, "chiave non valida"},
           Caso{"a\tb", corpo, cartella, "chiave non valida"},
           Caso{lunga, corpo, cartella, "chiave non valida"},
           Caso{"abc", corpo, std::nullopt, "cartella non disponibile"},
           Caso{"abc", corpo, cartella_cache(occupata.percorso()), "cartella non disponibile"},
       }) {
    const auto esito = cache_scrivi(c.chiave, c.corpo, c.cartella);
    ASSERT_FALSE(esito) << c.atteso;
    EXPECT_EQ(testo_errore_cache_scrivi(esito.error()), c.atteso);
  }
  EXPECT_FALSE(std::filesystem::exists(cartella->percorso())) << "a refused write created nothing";
}

TEST_F(Cache, FailedWriteKeepsThePreviousStateAndLeavesNoTemporary) {
  // The entry's name is taken by a folder: the final rename cannot replace it.
  std::filesystem::create_directories(voce("k"));
  const auto esito = cache_scrivi("k", byte_di("valore"), cartella);
  ASSERT_FALSE(esito);
  EXPECT_EQ(testo_errore_cache_scrivi(esito.error()), "scrittura non riuscita");
  EXPECT_TRUE(std::filesystem::is_directory(voce("k")));
  // The blocking folder is the only name left, so the temporary file was removed after the failed
  // rename.
  EXPECT_EQ(nomi_in(cartella->percorso()), std::vector<std::string>{voce("k").filename().string()});
}

TEST_F(Cache, WriteCreatesTheFolderAndTheSecondValueWins) {
  ASSERT_TRUE(cache_scrivi("abc", byte_di("primo valore, lungo"), cartella));
  EXPECT_TRUE(std::filesystem::exists(
      app / "modelli" / "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.bin"));
  ASSERT_TRUE(cache_scrivi("abc", byte_di("secondo"), cartella));
  EXPECT_EQ(come_testo(*cache_leggi("abc", cartella)), "secondo");
  // An empty value is a real entry: it reads back as empty, not as absent.
  ASSERT_TRUE(cache_scrivi("abc", byte_di(""), cartella));
  EXPECT_EQ(come_testo(*cache_leggi("abc", cartella)), "");
  // Three writes of one key share one file and leave no temporary beside it.
  EXPECT_EQ(nomi_in(cartella->percorso()).size(), 1u);
}

TEST_F(Cache, NonAsciiKeyIsReadableButItsHeaderIsRefused) {
  const std::string chiave = "modello-caff\xC3\xA8";
  std::filesystem::create_directories(cartella->percorso());
  // Planted directly, because cache_scrivi would refuse this key.
  ASSERT_TRUE(scrivi_atomico(voce(chiave), std::string_view("dati")));
  EXPECT_EQ(come_testo(*cache_leggi(chiave, cartella)), "dati");
  const auto esito = cache_scrivi(chiave, byte_di("altro"), cartella);
  ASSERT_FALSE(esito);
  EXPECT_EQ(testo_errore_cache_scrivi(esito.error()), "chiave mancante");
  // The refusal came before anything was written, so the planted bytes are intact.
  EXPECT_EQ(leggi_file(voce(chiave)), "dati");
}

TEST_F(Cache, ReadRefreshesTheEntrysClockSoItOutlivesUnreadEntries) {
  ASSERT_TRUE(cache_scrivi("vecchia", byte_di(std::string(600, 'a')), cartella));
  ASSERT_TRUE(cache_scrivi("recente", byte_di(std::string(600, 'b')), cartella));
  // By these clocks "vecchia" would be the first to go; only the read below can save it.
  prova::imposta_orario(voce("vecchia"), prova::giorni_fa(20));
  prova::imposta_orario(voce("recente"), prova::giorni_fa(10));

  const auto prima = std::chrono::system_clock::now();
  ASSERT_TRUE(cache_leggi("vecchia", cartella));
  // The one-second margin allows for file systems that store times more coarsely than the clock.
  EXPECT_GE(prova::orario(voce("vecchia")), prima - std::chrono::seconds(1));
  // Finding an entry to be read from disk is not reading it: it counts once the bytes are taken.
  prova::imposta_orario(voce("vecchia"), prova::giorni_fa(20));
  const auto trovata = cache_trova("vecchia", cartella);
  ASSERT_TRUE(trovata);
  EXPECT_LT(prova::orario(voce("vecchia")), prima - std::chrono::hours(24));
  cache_usata(trovata->percorso);
  EXPECT_GE(prova::orario(voce("vecchia")), prima - std::chrono::seconds(1));

  // The two entries total 1200 bytes against a limit of 1000, so one must go. "recente" is ten
  // days old while "vecchia" was just marked as used, so "recente" is dropped.
  pota_cache(cartella->percorso(), 1000, CACHE_MAX_GIORNI);  // room for one of the two
  EXPECT_TRUE(std::filesystem::exists(voce("vecchia")));
  EXPECT_FALSE(std::filesystem::exists(voce("recente")));
}

TEST_F(Cache, SuccessfulWriteStartsMaintenanceInTheBackground) {
  std::filesystem::create_directories(cartella->percorso());
  const auto scaduta = cartella->percorso() / "scaduta.bin";
  const auto sottocartella = cartella->percorso() / "sottocartella";
  scrivi_file(scaduta, "x");
  std::filesystem::create_directory(sottocartella);
  prova::imposta_orario(scaduta, prova::giorni_fa(181));
  // Far older than the file, yet expected to survive: maintenance removes expired files, not
  // folders.
  prova::imposta_orario(sottocartella, prova::giorni_fa(400));

  // A refused write starts nothing.
  ASSERT_FALSE(cache_scrivi("k", std::nullopt, cartella));
  // Gives maintenance started by mistake time to show itself; without the pause the check could
  // pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(std::filesystem::exists(scaduta));

  ASSERT_TRUE(cache_scrivi("k", byte_di("v"), cartella));
  // Maintenance runs on its own thread, so the test polls for its effect. The 30 seconds are only
  // an upper bound; the loop ends as soon as the file is gone.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::filesystem::exists(scaduta) && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(scaduta));
  EXPECT_TRUE(std::filesystem::is_directory(sottocartella));
  EXPECT_TRUE(std::filesystem::exists(voce("k")));
}

// The largest value is 512 MiB inclusive. One buffer serves both sizes; the read-back is checked
// against the pattern, so the test holds one copy of the value at a time.
TEST_F(Cache, ValueLimitIs512MiBInclusive) {
  // The first term alone repeats every 256 bytes. The second changes every 128 KiB, so a block
  // written at the wrong place shows too: byte 0 is 0, while byte 131072 is 1.
  const auto byte_n = [](std::size_t i) { return static_cast<std::uint8_t>((i * 131u) ^ (i >> 17)); };
  // One byte over the limit; `first` below takes the largest allowed value from the same buffer.
  std::vector<std::uint8_t> corpo(VALORE_MAX_BYTE + 1);
  for (std::size_t i = 0; i < corpo.size(); ++i) corpo[i] = byte_n(i);
  const std::span<const std::uint8_t> tutto(corpo);

  // The size is checked after the key and before the folder.
  auto esito = cache_scrivi(std::string_view(std::string(257, 'k')), tutto, cartella);
  // Both key and size are wrong here, and the key is reported.
  EXPECT_EQ(esito.error(), ErroreCacheScrivi::chiave_non_valida);
  esito = cache_scrivi("grande", tutto, std::nullopt);
  // Both size and folder are wrong here, and the size is reported.
  EXPECT_EQ(esito.error(), ErroreCacheScrivi::troppo_grande);
  esito = cache_scrivi("grande", tutto, cartella);
  ASSERT_FALSE(esito);
  EXPECT_EQ(testo_errore_cache_scrivi(esito.error()), "troppo-grande");
  EXPECT_FALSE(std::filesystem::exists(voce("grande")));

  ASSERT_TRUE(cache_scrivi("grande", tutto.first(VALORE_MAX_BYTE), cartella));
  EXPECT_EQ(std::filesystem::file_size(voce("grande")), VALORE_MAX_BYTE);
  // A refused overwrite must leave the stored value alone, which the read-back below confirms.
  esito = cache_scrivi("grande", tutto, cartella);
  EXPECT_EQ(esito.error(), ErroreCacheScrivi::troppo_grande);
  corpo = {};  // free the body before reading back

  const auto letto = cache_leggi("grande", cartella);
  ASSERT_TRUE(letto);
  ASSERT_EQ(letto->size(), VALORE_MAX_BYTE);
  std::size_t diversi = 0;
  // Differences are counted and checked once, instead of running an expectation for each of
  // 536870912 bytes.
  for (std::size_t i = 0; i < letto->size(); ++i) diversi += (*letto)[i] != byte_n(i);
  EXPECT_EQ(diversi, 0u);
}

TEST_F(Cache, ReadRefusesAFileLargerThanAnyValue) {
  std::filesystem::create_directories(cartella->percorso());
  // One byte over the limit; such a file can only be planted, since cache_scrivi refuses the size.
  prova::crea_file_sparso(voce("enorme"), VALORE_MAX_BYTE + 1);
  EXPECT_FALSE(cache_leggi("enorme", cartella));
  EXPECT_FALSE(cache_trova("enorme", cartella));
  // Exactly at the limit the entry is found. Only cache_trova is asked, which spares loading the
  // whole value into memory.
  prova::crea_file_sparso(voce("massima"), VALORE_MAX_BYTE);
  const auto trovata = cache_trova("massima", cartella);
  ASSERT_TRUE(trovata);
  EXPECT_EQ(trovata->byte, VALORE_MAX_BYTE);
}

}  // namespace
}  // namespace tarno::files
