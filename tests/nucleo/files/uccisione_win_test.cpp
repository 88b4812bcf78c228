// Windows only: the atomic replace of a file (MoveFileExW over the old one, after FlushFileBuffers)
// against a real process killed (TerminateProcess) at a random moment of its write.
// clang-format off
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tarno/sistema/percorsi.hpp"
#include "tarno/files/scrittura.hpp"
#include "tarno/prova/figlio.hpp"
#include "tarno/prova/file.hpp"

namespace tarno::files {
namespace {

// The helper scrivente.exe, beside this program, started with `argomenti`.
struct Figlio : prova::Figlio {
  explicit Figlio(const std::wstring& argomenti) : prova::Figlio(L"scrivente.exe", argomenti) {}
};

std::wstring argomenti(const std::filesystem::path& destinazione, std::size_t byte, char riempi) {
  return L"\"" + destinazione.native() + L"\" " + std::to_wstring(byte) + L" " + wchar_t(riempi);
}

TEST(SostituzioneAtomica, SostituisceIlFileEsistente) {
  prova::CartellaProva cartella;
  const auto destinazione = cartella / sistema::percorso_da_utf8("gi\xC3\xB9.stl");
  prova::scrivi_file(destinazione, std::string(1000, 'V'));
  ASSERT_TRUE(scrivi_atomico(destinazione, std::string(10, 'N')));
  EXPECT_EQ(prova::leggi_file(destinazione), std::string(10, 'N'));
  // Nothing left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cartella.percorso()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SostituzioneAtomica, ProcessoUccisoDuranteLaScrittura) {
  prova::CartellaProva cartella;
  const auto destinazione = cartella / sistema::percorso_da_utf8("modello \xE2\x82\xAC.stl");
  constexpr std::size_t BYTE = std::size_t{4} << 20;
  const std::string vecchio(BYTE / 2, 'V'), nuovo(BYTE, 'N');

  // How long the write alone takes in the child: the median of three.
  std::vector<long long> durate;
  for (int i = 0; i < 3; ++i) {
    prova::scrivi_file(destinazione, vecchio);
    Figlio f(argomenti(destinazione, BYTE, 'N') + L" misura");
    durate.push_back(std::stoll(f.riga()));
    ASSERT_EQ(f.uscita(), 0u);
  }
  std::ranges::sort(durate);
  const long long durata = std::max(durate[1], 1000LL);

  std::mt19937_64 caso(20240611);
  std::uniform_int_distribution<long long> attese(0, durata * 5 / 4);
  int vecchi = 0, nuovi = 0, interrotti = 0, giri = 0;
  for (; giri < 60; ++giri) {
    prova::scrivi_file(destinazione, vecchio);
    {
      Figlio f(argomenti(destinazione, BYTE, 'N'));
      ASSERT_EQ(f.riga(), "pronto");
      std::this_thread::sleep_for(std::chrono::microseconds(attese(caso)));
      f.uccidi();
    }
    const std::string letto = prova::leggi_file(destinazione);
    if (letto == vecchio) {
      ++vecchi;
    } else if (letto == nuovo) {
      ++nuovi;
    } else {
      ADD_FAILURE() << "round " << giri << " left neither the old nor the new content (" << letto.size()
                    << " bytes)";
      break;
    }
    for (const auto& e : std::filesystem::directory_iterator(cartella.percorso())) {
      if (e.path() == destinazione) continue;
      ++interrotti;  // the write's temporary file, left by the kill
      std::filesystem::remove(e.path());
    }
  }
  std::cout << "old " << vecchi << ", new " << nuovi << ", interrupted writes " << interrotti
            << ", one write in the child " << durata << " us\n";
  // The kills spanned the write (before it, inside it, after it): the test cannot pass vacuously.
  EXPECT_GT(vecchi, 0);
  EXPECT_GT(nuovi, 0);
  EXPECT_GT(interrotti, 0);
}

}  // namespace
}  // namespace tarno::files
