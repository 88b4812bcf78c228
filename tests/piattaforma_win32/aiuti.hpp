// What the tests of the Windows backend share: a temporary folder, a UI thread's message pump, and
// waiting for a condition. Test code only.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tarno::piattaforma::win32::prova {

// A fresh folder under the user's temporary folder, removed with everything in it at the end.
class CartellaProva {
 public:
  CartellaProva() {
    const auto base = std::filesystem::temp_directory_path();
    for (unsigned i = ::GetTickCount() ^ ::GetCurrentProcessId();; ++i) {
      auto p = base / (L"tarno-prova-" + std::to_wstring(i));
      if (std::filesystem::create_directory(p)) {
        percorso_ = p;
        return;
      }
    }
  }
  CartellaProva(const CartellaProva&) = delete;
  CartellaProva& operator=(const CartellaProva&) = delete;
  ~CartellaProva() {
    std::error_code e;
    std::filesystem::remove_all(percorso_, e);
  }
  const std::filesystem::path& percorso() const { return percorso_; }
  std::filesystem::path operator/(const std::filesystem::path& nome) const { return percorso_ / nome; }

 private:
  std::filesystem::path percorso_;
};

inline void scrivi_file(const std::filesystem::path& p, std::string_view contenuto) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(contenuto.data(), static_cast<std::streamsize>(contenuto.size()));
  if (!out) throw std::runtime_error("scrivi_file");
}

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
