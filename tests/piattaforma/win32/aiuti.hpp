// What the tests of the Windows backend share: a temporary folder, a UI thread's message pump, and
// waiting for a condition. Test code only.
#pragma once

#include <windows.h>

#include "tarno/prova/file.hpp"

#include <chrono>
#include <functional>

namespace tarno::piattaforma::win32::prova {

// The temporary folder and whole-file writes of every unit test.
using ::tarno::prova::CartellaProva;
using ::tarno::prova::scrivi_file;

// Runs the calling thread's messages until `fatto` holds or `limite` passes; answers `fatto()`.
inline bool pompa_finche(const std::function<bool()>& fatto,
                         std::chrono::milliseconds limite = std::chrono::seconds(10)) {
  const auto fine = std::chrono::steady_clock::now() + limite;
  while (!fatto()) {
    if (std::chrono::steady_clock::now() >= fine) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

}  // namespace tarno::piattaforma::win32::prova

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::win32::prova {

// A core that asks nothing and records the window-state saves.
struct NucleoFinto : Nucleo {
  int salvataggi = 0;
  std::expected<void, std::string> preparazione(Piattaforma&, std::vector<std::string>) override { return {}; }
  void seconda_istanza(std::vector<std::string>, std::filesystem::path) override {}
  void comando(std::shared_ptr<RichiestaComando>) override {}
  std::optional<Risposta> risorsa(const std::string&) override { return std::nullopt; }
  bool navigazione(const std::string&, Cornice, bool) override { return false; }
  bool documento_principale(const std::string&) override { return false; }
  bool documento_insediato(const std::string&) override { return false; }
  void nuova_finestra(const std::string&, bool) override {}
  void caricamento_fallito(const std::string&) override {}
  void salva_stato_finestra() override { ++salvataggi; }
  void fine() override {}
};

inline ImpostazioniApplicazione impostazioni_prova() {
  ImpostazioniApplicazione imp;
  imp.identificatore = "example.tarno.viewer.prova";
  imp.nome = "Tarno 3D Viewer";
  return imp;
}

}  // namespace tarno::piattaforma::win32::prova
