// Making the engine: WebView2Loader.dll loaded at run time from beside the executable, the
// environment with its user-data folder and the command channel's scheme, the controller in the
// main window. Internal to the backend; UI thread (COM started on it, single-threaded).
#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "motore.hpp"

namespace tarno::piattaforma::webview2 {

using FunzioneCreaAmbiente = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The engine's loader library, loaded from a file; freed when destroyed (after every engine
// object it made is gone).
class Caricatore {
 public:
  // The file `WebView2Loader.dll` in the folder of the running executable, never one found
  // on the search path.
  static std::expected<std::shared_ptr<Caricatore>, std::string> accanto_all_eseguibile();
  static std::expected<std::shared_ptr<Caricatore>, std::string> da(const std::filesystem::path& dll);
  ~Caricatore();
  FunzioneCreaAmbiente crea_ambiente() const { return crea_; }

 private:
  HMODULE modulo_ = nullptr;
  FunzioneCreaAmbiente crea_ = nullptr;
};

// The options of the environment: the command channel's scheme, registered as secure, with an
// authority, reachable only from `origini` (the startup page's and the viewer's origins).
Com<ICoreWebView2EnvironmentOptions> opzioni_ambiente(std::vector<std::wstring> origini);

struct RichiestaMotore {
  HWND finestra = nullptr;                // the window whose client area the view fills
  std::filesystem::path cartella_dati;    // the engine's user-data folder (made if missing)
  std::vector<std::wstring> origini;      // allowed to reach the command channel's scheme
  MotoreWebView2::Legami legami;
  MotoreWebView2::Script script;
};

// Creates the environment through `caricatore`, then the controller in `r.finestra`, and wires it;
// `poi` runs once on the UI thread with the engine or why it could not be made.
void crea_motore(std::shared_ptr<Caricatore> caricatore, RichiestaMotore r,
                 std::function<void(std::expected<std::unique_ptr<MotoreWebView2>, std::string>)> poi);

}  // namespace tarno::piattaforma::webview2
