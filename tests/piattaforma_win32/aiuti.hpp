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
