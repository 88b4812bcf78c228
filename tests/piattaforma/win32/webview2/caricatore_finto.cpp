// A stand-in for the engine's loader library, built as WebView2Loader.dll beside the tests: its
// CreateCoreWebView2EnvironmentWithOptions hands the call to the function the test set, so that a
// test sees what the backend passes through the library it loaded at run time.
#include <windows.h>

#include "WebView2.h"

namespace {
using Inoltro = HRESULT (*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
// The library's one state: where the calls go. Set by the test before the backend loads it.
Inoltro inoltro = nullptr;
}  // namespace

extern "C" __declspec(dllexport) void imposta_inoltro(Inoltro f) { inoltro = f; }

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR cartella_browser, PCWSTR cartella_dati, ICoreWebView2EnvironmentOptions* opzioni,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* fatto) {
  return inoltro ? inoltro(cartella_browser, cartella_dati, opzioni, fatto) : E_FAIL;
}
