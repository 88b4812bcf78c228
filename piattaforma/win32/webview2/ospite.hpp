// Hosting the WebView2 engine in the main window: the loader beside the executable, the engine's
// user-data folder under the local cache folder, the shell's two scripts, the command channel's
// allowed origins. Internal to the backend; UI thread.
#pragma once

#include <string_view>

#include "applicazione.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::webview2 {

std::string_view script_invocazione();  // invoca.js, embedded at build time

// What makes and hosts the engine for the platform's main window. Everything given outlives the
// platform's window. An engine that cannot be made at start is said in a box, and the run then
// ends with STATO_AVVIO_FALLITO, the window never shown; a lost browser process makes the engine
// anew, and when that fails the box says so over the window, which stays.
win32::PiattaformaWin32::Ospite ospite(Nucleo& nucleo, win32::CodaUi& coda, win32::PiattaformaWin32& piattaforma,
                                       const ImpostazioniApplicazione& imp);

}  // namespace tarno::piattaforma::webview2
