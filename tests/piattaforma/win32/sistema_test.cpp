// Known folders and the user's language, as Windows answers them; the UI queue's work set for later.
#include "applicazione.hpp"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <knownfolders.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "aiuti.hpp"
#include "sistema.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/win32.hpp"
#include "thread_ui.hpp"

namespace tarno::piattaforma::win32 {
namespace {

namespace fs = std::filesystem;

std::wstring variabile(const wchar_t* nome) {
  std::wstring v(32768, L'\0');
  v.resize(::GetEnvironmentVariableW(nome, v.data(), static_cast<DWORD>(v.size())));
  return v;
}

TEST(Cartelle, RoamingELocalAppDataConLIdentificatore) {
  CodaUi coda;
  prova::NucleoFinto nucleo;
  auto imp = prova::impostazioni_prova();
  imp.identificatore = "example.tarno.viewer.prova";
  PiattaformaWin32 p(coda, nucleo, imp, barra_di_sistema(), nullptr);
  const auto roaming = p.cartella_configurazione();
  const auto locale = p.cartella_cache();
  ASSERT_TRUE(roaming && locale);
  // The profile's own variables say the same folders.
  EXPECT_TRUE(fs::equivalent(roaming->parent_path(), variabile(L"APPDATA"))) << roaming->native().size();
  EXPECT_TRUE(fs::equivalent(locale->parent_path(), variabile(L"LOCALAPPDATA")));
  EXPECT_EQ(roaming->filename(), fs::path(L"example.tarno.viewer.prova"));
  EXPECT_NE(*roaming, *locale);
  // A name beyond ASCII survives as it is (never through the ANSI code page).
  imp.identificatore = "esempio.\xC3\xA8";
  EXPECT_EQ(p.cartella_configurazione()->filename(), fs::path(L"esempio.\u00E8"));
}

// The file goes into the user's recent documents: a shortcut named after it in the Recent folder.
TEST(Recenti, IlFileArrivaTraIDocumentiRecentiDellUtente) {
  ApartamentoCom com;
  CodaUi coda;
  prova::NucleoFinto nucleo;
  const auto imp = prova::impostazioni_prova();
  PiattaformaWin32 p(coda, nucleo, imp, barra_di_sistema(), nullptr);
  prova::CartellaProva cartella;
  const auto nome = L"recente " + std::to_wstring(::GetTickCount64()) + L" \u00E8.stl";
  prova::scrivi_file(cartella / nome, "solid");
  sistema::MemoriaCom<wchar_t> recenti;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Recent, 0, nullptr, recenti.uscita())));
  const auto collegamento = fs::path(recenti.get()) / (nome + L".lnk");
  std::error_code e;
  fs::remove(collegamento, e);
  p.aggiungi_documento_recente(cartella / nome);
  EXPECT_TRUE(prova::pompa_finche([&] { return fs::exists(collegamento); }, std::chrono::seconds(10))) << collegamento;
  fs::remove(collegamento, e);
}

// Wine takes the user's language from the locale it starts in (LC_ALL, set by the test's
// environment: de_CH.UTF-8 must give de-CH).
TEST(Lingua, LaPrimaLinguaPreferitaDellUtente) {
  auto attesa = variabile(L"LC_ALL");
  if (attesa.size() < 5 || attesa[2] != L'_') GTEST_SKIP() << "LC_ALL names no language and region";
  attesa = attesa.substr(0, 2) + L"-" + attesa.substr(3, 2);
  CodaUi coda;
  prova::NucleoFinto nucleo;
  const auto imp = prova::impostazioni_prova();
  PiattaformaWin32 p(coda, nucleo, imp, barra_di_sistema(), nullptr);
  EXPECT_EQ(p.lingua_preferita(), sistema::stretto(attesa));
}

// Work set for later runs from the message loop once its own time has passed, in the order of
// the times, never before; what still waits when the queue goes is dropped unrun.
TEST(CodaUi, IlLavoroPerDopoCorreAlSuoTempo) {
  using namespace std::chrono_literals;
  std::vector<int> corse;
  std::chrono::steady_clock::duration primo{}, secondo{};
  {
    CodaUi coda;
    const auto inizio = std::chrono::steady_clock::now();
    coda.dopo(400ms, [&] {
      corse.push_back(2);
      secondo = std::chrono::steady_clock::now() - inizio;
    });
    coda.dopo(100ms, [&] {
      corse.push_back(1);
      primo = std::chrono::steady_clock::now() - inizio;
    });
    coda.dopo(1h, [&] { corse.push_back(3); });
    ASSERT_TRUE(prova::pompa_finche([&] { return corse.size() == 2; }));
    EXPECT_EQ(corse, (std::vector<int>{1, 2}));
    // The system's timer may round to its tick: a margin below, never a run well ahead of time.
    EXPECT_GE(primo, 80ms);
    EXPECT_GE(secondo, 380ms);
  }
  prova::pompa_finche([] { return false; }, 100ms);
  EXPECT_EQ(corse.size(), 2u);
}

}  // namespace
}  // namespace tarno::piattaforma::win32
