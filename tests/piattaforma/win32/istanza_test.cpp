// The single instance with real processes: a later launch's arguments and working folder reach
// the running instance's UI thread whole; what is not a well-formed message is dropped and the
// instance keeps serving; letting go of the claim lets another process take it.
#include "istanza.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "aiuti.hpp"
#include "tarno/sistema/win32.hpp"
#include "thread_ui.hpp"

namespace tarno::piattaforma::win32 {
namespace {

namespace fs = std::filesystem;

// A name no other test run uses.
std::wstring nome_unico() {
  auto base = nome_istanza(L"example.tarno.viewer.prova");
  EXPECT_TRUE(base) << base.error();
  return base.value_or(L"x") + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
         std::to_wstring(::GetTickCount64());
}

std::wstring questo_programma() {
  std::wstring p(MAX_PATH * 4, L'\0');
  p.resize(::GetModuleFileNameW(nullptr, p.data(), static_cast<DWORD>(p.size())));
  return p;
}

// Starts this program as a later launch with `argomenti` in `cartella`; its exit status.
DWORD lancia_seconda(const std::wstring& nome, const std::vector<std::wstring>& argomenti, const fs::path& cartella) {
  std::vector<std::wstring> tutti{L"--seconda-istanza", nome};
  tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
  auto riga = sistema::riga_di_comando(questo_programma(), tutti);
  if (!riga) return 99;
  STARTUPINFOW avvio{};
  avvio.cb = sizeof avvio;
  PROCESS_INFORMATION p{};
  if (!::CreateProcessW(nullptr, riga->data(), nullptr, nullptr, FALSE, 0, nullptr, cartella.c_str(), &avvio, &p))
    return 98;
  sistema::ManigliaWin32 processo(p.hProcess), thread(p.hThread);
  // The UI thread keeps running while the other process waits for its receipt.
  prova::pompa_finche([&] { return ::WaitForSingleObject(processo.get(), 0) == WAIT_OBJECT_0; }, std::chrono::seconds(30));
  DWORD esito = 97;
  ::GetExitCodeProcess(processo.get(), &esito);
  return esito;
}

TEST(IstanzaUnica, UnLancioSuccessivoConsegnaArgomentiECartella) {
  prova::CartellaProva cartella;
  const auto lavoro = cartella / L"lavori \u00E8";
  fs::create_directory(lavoro);
  CodaUi coda;
  ASSERT_TRUE(coda.ok());
  const auto nome = nome_unico();
  auto claim = Istanza::rivendica(nome);
  ASSERT_TRUE(claim) << claim.error();
  ASSERT_TRUE(*claim);
  std::vector<Consegna> ricevute;
  DWORD thread_ricezione = 0;
  auto ascolto = (*claim)->ascolta([&](std::function<void()> fn) { coda.posta(std::move(fn)); },
                                   [&](Consegna c) {
                                     thread_ricezione = ::GetCurrentThreadId();
                                     ricevute.push_back(std::move(c));
                                   });
  ASSERT_TRUE(ascolto) << ascolto.error();

  // Held: another claim of the same name is no claim.
  auto altra = Istanza::rivendica(nome);
  ASSERT_TRUE(altra);
  EXPECT_FALSE(*altra);

  const std::vector<std::wstring> argomenti = {L"--quota", L"pezzo \u00E8 \U0001F4D0.stl", L"", L"rel\\a \"b\".stl"};
  EXPECT_EQ(lancia_seconda(nome, argomenti, lavoro), 0u);
  ASSERT_TRUE(prova::pompa_finche([&] { return !ricevute.empty(); }));
  EXPECT_EQ(thread_ricezione, ::GetCurrentThreadId());
  EXPECT_EQ(fs::path(ricevute[0].cartella), lavoro);
  ASSERT_EQ(ricevute[0].argomenti.size(), argomenti.size() + 3);  // program path and the switch first
  EXPECT_TRUE(fs::equivalent(ricevute[0].argomenti[0], questo_programma()));
  EXPECT_EQ(std::vector<std::wstring>(ricevute[0].argomenti.begin() + 3, ricevute[0].argomenti.end()), argomenti);

  // A message that is not one: nothing is delivered, no receipt, and the next launch still is.
  {
    sistema::ManigliaWin32 tubo(::CreateFileW((L"\\\\.\\pipe\\" + nome).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(tubo);
    const char rumore[] = "TRN1\xFF\xFF\xFF\xFF";
    DWORD scritti = 0;
    ASSERT_TRUE(::WriteFile(tubo.get(), rumore, sizeof rumore - 1, &scritti, nullptr));
    std::uint8_t ricevuta = 0;
    DWORD letti = 0;
    EXPECT_FALSE(::ReadFile(tubo.get(), &ricevuta, 1, &letti, nullptr) && letti == 1);  // dropped
  }
  EXPECT_EQ(lancia_seconda(nome, {L"b.stl"}, lavoro), 0u);
  ASSERT_TRUE(prova::pompa_finche([&] { return ricevute.size() == 2; }));
  EXPECT_EQ(ricevute[1].argomenti.back(), L"b.stl");

  // Let go (as a restart does): another process may take it; with it back, launches reach us again.
  (*claim)->cedi();
  {
    auto presa = Istanza::rivendica(nome);
    ASSERT_TRUE(presa);
    EXPECT_TRUE(*presa);
    EXPECT_FALSE((*claim)->riprendi());  // taken meanwhile
  }
  EXPECT_TRUE((*claim)->riprendi());
  EXPECT_EQ(lancia_seconda(nome, {L"c.stl"}, lavoro), 0u);
  ASSERT_TRUE(prova::pompa_finche([&] { return ricevute.size() == 3; }));
}

TEST(IstanzaUnica, SenzaIstanzaInEsecuzioneLaConsegnaFallisce) {
  const auto nome = nome_unico();
  auto esito = consegna_alla_prima(nome, {L"C:\\", {L"tarno.exe"}}, 300);
  EXPECT_FALSE(esito);
}

}  // namespace
}  // namespace tarno::piattaforma::win32
