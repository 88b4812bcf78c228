/*
 * Exercises the pruning and emptying of a cache folder by building real files with chosen sizes
 * and ages, running the call, and comparing the sorted names that remain. The expectations fix a
 * policy: entries are weighed from newest to oldest against a byte limit and an age limit, and
 * folders and symbolic links stay. Each fixture test gets a fresh temporary folder, so sizes and
 * dates from one test cannot affect another. Dates must be set after content, because writing
 * changes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "aiuti/aiuti.hpp"
#include "tarno/files/cache.hpp"

namespace tarno::files {
namespace {

using prova::CartellaProva;
using prova::crea_file_sparso;
using prova::giorni_fa;
using prova::imposta_orario;
using prova::scrivi_file;
namespace fs = std::filesystem;

// Held in 64 bits because sizes such as 3 * GIB do not fit in 32.
constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// A cache folder of its own, with files created at chosen sizes and times.
class Pota : public ::testing::Test {
 protected:
  CartellaProva app;
  // Members initialise in declaration order: this one needs app, and dir below dereferences this
  // one, so the three must not be reordered.
  std::optional<CartellaCache> cartella = cartella_cache(app.percorso());
  fs::path dir = cartella->percorso();
  void SetUp() override { fs::create_directories(dir); }
  fs::path file(const std::string& nome, std::uint64_t byte, std::chrono::system_clock::time_point t) {
    // The file is sparse, so a size in GiB counts in full without filling the disk. The time comes
    // second, since creating the file would reset it.
    crea_file_sparso(dir / nome, byte);
    imposta_orario(dir / nome, t);
    return dir / nome;
  }
  std::vector<std::string> rimasti() const {
    std::vector<std::string> nomi;
    for (const auto& e : fs::directory_iterator(dir)) nomi.push_back(e.path().filename().string());
    // Directory iteration has no specified order; sorting makes the comparison with a literal list
    // valid.
    std::ranges::sort(nomi);
    return nomi;
  }
};

// The running total passes 2 GiB at B, so B goes and so does C, although A and C alone would fit.
TEST_F(Pota, OnceTheLimitIsPassedEveryOlderEntryGoes) {
  const auto ora = std::chrono::system_clock::now();
  file("a.bin", 3 * GIB / 2, ora - std::chrono::hours(1));
  file("b.bin", 6 * GIB / 10, ora - std::chrono::hours(2));
  file("c.bin", GIB / 10, ora - std::chrono::hours(3));
  pota_cache(dir, CACHE_MAX_BYTE, CACHE_MAX_GIORNI);
  EXPECT_EQ(rimasti(), std::vector<std::string>{"a.bin"});
}

TEST_F(Pota, TotalEqualToTheLimitStays) {
  file("a.bin", 600, giorni_fa(1));
  file("b.bin", 400, giorni_fa(2));
  file("c.bin", 0, giorni_fa(3));
  file("d.bin", 1, giorni_fa(4));
  pota_cache(dir, 1000, CACHE_MAX_GIORNI);
  EXPECT_EQ(rimasti(), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
}

TEST_F(Pota, EntriesOlderThan180DaysGoWhateverTheSize) {
  // One day either side of the limit leaves room for the time the test itself takes.
  file("179.bin", 10, giorni_fa(179));
  file("181.bin", 10, giorni_fa(181));
  file("anni.bin", 10, giorni_fa(3000));
  pota_cache(dir, CACHE_MAX_BYTE, CACHE_MAX_GIORNI);
  EXPECT_EQ(rimasti(), std::vector<std::string>{"179.bin"});
}

TEST_F(Pota, HugeAgeLimitKeepsEverythingRecentEnough) {
  // A threshold before 1601 falls back to 1970: only files dated before 1970 go.
  file("1990.bin", 10, std::chrono::sys_days(std::chrono::year(1990) / 1 / 1));
  file("1969.bin", 10, std::chrono::sys_days(std::chrono::year(1969) / 12 / 31));
  // Still fits in 32 unsigned bits, yet reaches back roughly eleven million years.
  pota_cache(dir, CACHE_MAX_BYTE, 4'000'000'000u);
  EXPECT_EQ(rimasti(), std::vector<std::string>{"1990.bin"});
}

TEST_F(Pota, EqualTimesKeepTheListingOrder) {
  const auto t = giorni_fa(1);
  for (const char* nome : {"m.bin", "z.bin", "a.bin", "q.bin"}) file(nome, 1, t);
  // The order is read after the last change to the folder and before pruning; with a limit of 2
  // and one byte each, the first two listed must survive.
  std::vector<std::string> ordine;
  for (const auto& e : fs::directory_iterator(dir)) ordine.push_back(e.path().filename().string());
  pota_cache(dir, 2, CACHE_MAX_GIORNI);
  std::vector<std::string> attesi(ordine.begin(), ordine.begin() + 2);
  std::ranges::sort(attesi);
  EXPECT_EQ(rimasti(), attesi);
}

TEST_F(Pota, FoldersAndSymbolicLinksAreNeverRemovedOtherFilesCount) {
  CartellaProva fuori;
  const auto bersaglio = fuori / "bersaglio.bin";
  crea_file_sparso(bersaglio, 3 * GIB);
  imposta_orario(bersaglio, giorni_fa(400));
  fs::create_directory(dir / "cartella");
  scrivi_file(dir / "cartella" / "dentro.bin", "x");
  imposta_orario(dir / "cartella" / "dentro.bin", giorni_fa(400));
  // Dated after its content is written, because adding an entry updates a folder's own time.
  imposta_orario(dir / "cartella", giorni_fa(400));
  fs::create_symlink(bersaglio, dir / "collegamento.bin");
  fs::create_symlink(dir / "cartella", dir / "alla-cartella");
  fs::create_symlink(dir / "non-esiste", dir / "rotto.bin");
  // Dates the link itself, not its target, so the link is past the age limit in its own right and
  // still stays.
  imposta_orario(dir / "collegamento.bin", giorni_fa(400));
  file("note.txt", 5, giorni_fa(200));
  // Recent and small, so pruning keeps it; only the emptying below removes it.
  file("abc.tmp4321", 5, giorni_fa(1));

  pota_cache(dir, CACHE_MAX_BYTE, CACHE_MAX_GIORNI);
  EXPECT_EQ(rimasti(), (std::vector<std::string>{"abc.tmp4321", "alla-cartella", "cartella",
                                                 "collegamento.bin", "rotto.bin"}));
  svuota_cache(cartella);
  EXPECT_EQ(rimasti(), (std::vector<std::string>{"alla-cartella", "cartella", "collegamento.bin",
                                                 "rotto.bin"}));
  EXPECT_TRUE(fs::exists(dir / "cartella" / "dentro.bin"));
  EXPECT_EQ(fs::file_size(bersaglio), 3 * GIB);
}

TEST_F(Pota, SvuotaRemovesEveryEntryAndKeepsTheFolder) {
  file("vecchio.bin", 10, giorni_fa(1));
  file("vuoto-vecchio.bin", 0, giorni_fa(1));
  file("appena.bin", 10, std::chrono::system_clock::now());
  // Dated in the future (a clock that went back): the non-empty one goes by size, the empty one
  // is neither old nor over the limit.
  file("futuro.bin", 10, std::chrono::system_clock::now() + std::chrono::hours(1));
  // Created after futuro.bin so that its time is the later one: it is weighed first, while the
  // total is still 0. Were it older, the 10 bytes of futuro.bin would already have passed the
  // limit and it would go too.
  file("vuoto-futuro.bin", 0, std::chrono::system_clock::now() + std::chrono::hours(1));
  svuota_cache(cartella);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(rimasti(), std::vector<std::string>{"vuoto-futuro.bin"});
}

TEST(PotaSenzaCartella, MissingFolderIsNoError) {
  CartellaProva app;
  pota_cache(app / "non-esiste", 0, 0);
  svuota_cache(std::nullopt);
  // Neither working out the cache location nor emptying it may create the missing folder, which
  // the last check confirms.
  svuota_cache(cartella_cache(app / "non-esiste"));
  EXPECT_FALSE(fs::exists(app / "non-esiste"));
}

}  // namespace
}  // namespace tarno::files
