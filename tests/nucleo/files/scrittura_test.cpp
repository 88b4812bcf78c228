#include "tarno/files/scrittura.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "aiuti/aiuti.hpp"

namespace tarno::files {
namespace {

using prova::CartellaProva;
using prova::leggi_file;
using prova::scrivi_file;

std::vector<std::string> nomi_in(const std::filesystem::path& cartella) {
  std::vector<std::string> nomi;
  for (const auto& e : std::filesystem::directory_iterator(cartella)) nomi.push_back(e.path().filename().string());
  std::ranges::sort(nomi);
  return nomi;
}

TEST(PercorsoTemporaneo, ReplacesTheExtensionWithTmpAndTheProcessId) {
  struct Caso {
    const char* destinazione;
    const char* atteso;
  };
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

  const std::string binario("a\0b\xff", 4);
  ASSERT_TRUE(scrivi_atomico(file, binario));
  EXPECT_EQ(leggi_file(file), binario);

  ASSERT_TRUE(scrivi_atomico(file, std::string_view()));
  EXPECT_EQ(leggi_file(file), "");

  EXPECT_EQ(nomi_in(dir.percorso()), std::vector<std::string>{"recenti.json"});
}

TEST(ScriviAtomico, FailureLeavesTheTargetAndRemovesTheTemporary) {
  CartellaProva dir;
  // The target is a folder: the rename fails after the temporary was written.
  const auto cartella_bersaglio = dir / "bersaglio.json";
  std::filesystem::create_directory(cartella_bersaglio);
  scrivi_file(cartella_bersaglio / "dentro", "x");
  EXPECT_FALSE(scrivi_atomico(cartella_bersaglio, std::string_view("nuovo")));
  EXPECT_EQ(leggi_file(cartella_bersaglio / "dentro"), "x");
  EXPECT_EQ(nomi_in(dir.percorso()), std::vector<std::string>{"bersaglio.json"}) << "no temporary left";

  // The folder does not exist: nothing can be created.
  EXPECT_FALSE(scrivi_atomico(dir / "manca" / "f.json", std::string_view("nuovo")));
  EXPECT_FALSE(std::filesystem::exists(dir / "manca"));
}

// What lies under this process's temporary name (a stray file, a link to another file) is
// neither written through nor truncated: each write makes a file of its own.
TEST(ScriviAtomico, WhatLiesUnderTheTemporaryNameIsLeftAlone) {
  CartellaProva dir;
  const auto file = dir / "f.json";
  const auto residuo = percorso_temporaneo(file, ::getpid());
  scrivi_file(residuo, "residuo molto più lungo del nuovo");
  ASSERT_TRUE(scrivi_atomico(file, std::string_view("nuovo")));
  EXPECT_EQ(leggi_file(file), "nuovo");
  EXPECT_EQ(leggi_file(residuo), "residuo molto più lungo del nuovo");

  std::filesystem::remove(residuo);
  scrivi_file(dir / "altro", "altrui");
  std::filesystem::create_symlink(dir / "altro", residuo);
  ASSERT_TRUE(scrivi_atomico(file, std::string_view("di nuovo")));
  EXPECT_EQ(leggi_file(file), "di nuovo");
  EXPECT_EQ(leggi_file(dir / "altro"), "altrui");
  EXPECT_EQ(nomi_in(dir.percorso()), (std::vector<std::string>{"altro", "f.json", residuo.filename().string()}));
}

// Writes of one target at the same time, from many threads: each one succeeds, the target ends
// holding one of the contents whole, and no temporary file is left behind.
TEST(ScriviAtomico, ConcurrentWritesOfTheSameTargetDoNotCollide) {
  CartellaProva dir;
  const auto file = dir / "voce.bin";
  constexpr int FILI = 8, VOLTE = 12;
  std::vector<std::string> contenuti;
  for (int i = 0; i < FILI; ++i) contenuti.push_back(std::string((256 << 10) + i * 1000, static_cast<char>('a' + i)));
  std::atomic<int> falliti = 0;
  {
    std::vector<std::jthread> fili;
    for (int i = 0; i < FILI; ++i)
      fili.emplace_back([&, i] {
        for (int k = 0; k < VOLTE; ++k)
          if (!scrivi_atomico(file, contenuti[i])) ++falliti;
      });
  }
  EXPECT_EQ(falliti, 0);
  EXPECT_NE(std::ranges::find(contenuti, leggi_file(file)), contenuti.end()) << "a mixture or a cut";
  EXPECT_EQ(nomi_in(dir.percorso()), std::vector<std::string>{"voce.bin"});
}

}  // namespace
}  // namespace tarno::files
