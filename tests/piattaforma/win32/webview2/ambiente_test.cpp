// Making the engine through the loader library loaded at run time: the library found by path,
// the options it receives (user-data folder, the command channel's scheme), the controller made
// in the window and wired.
#include <gtest/gtest.h>

#include "ambiente.hpp"
#include "doppi.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::prove::webview2 {
namespace {

using piattaforma::webview2::Caricatore;
using piattaforma::webview2::MotoreWebView2;

// A full path beside the test program, so finding the library does not depend on the working
// folder. The length returned by GetModuleFileNameW bounds the string.
std::filesystem::path accanto(const wchar_t* nome) {
  wchar_t percorso[MAX_PATH * 2];
  const DWORD n = ::GetModuleFileNameW(nullptr, percorso, static_cast<DWORD>(std::size(percorso)));
  return std::filesystem::path(std::wstring(percorso, n)).parent_path() / nome;
}

// What the stand-in library received in its one call, and the environment it answers with.
struct Ricevuto {
  std::wstring dati;
  // Starts false, so only a call that really passed a null browser folder can turn it true.
  bool senza_cartella_browser = false;
  std::wstring schema, versione;
  BOOL sicuro = FALSE, autorita = FALSE;
  std::vector<std::wstring> origini;
  Com<AmbienteFinto> ambiente;
};
// A global because inoltro is handed over as a plain function pointer and cannot capture the
// test's local Ricevuto.
Ricevuto* ricevuto = nullptr;  // set by the test for the duration of one call

// Plays the loader's creation function: it copies what the options hold into *ricevuto, then
// answers at once with the prepared environment. ricevuto must point to a live object before the
// call.
HRESULT inoltro(PCWSTR browser, PCWSTR dati, ICoreWebView2EnvironmentOptions* opzioni,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* fatto) {
  Ricevuto& r = *ricevuto;
  r.senza_cartella_browser = browser == nullptr;
  r.dati = dati ? dati : L"";
  LPWSTR v = nullptr;
  // The getter hands over a string the caller must free; v is copied first, and freeing a null
  // pointer does nothing.
  if (SUCCEEDED(opzioni->get_TargetCompatibleBrowserVersion(&v)) && v) r.versione = v;
  ::CoTaskMemFree(v);
  // Custom schemes belong to a later options interface, reached by QueryInterface. Without it the
  // function returns before calling the completion handler.
  Com<ICoreWebView2EnvironmentOptions4> o4;
  if (FAILED(opzioni->QueryInterface(IID_ICoreWebView2EnvironmentOptions4, o4.uscita_void())))
    return E_NOINTERFACE;
  UINT32 n = 0;
  ICoreWebView2CustomSchemeRegistration** schemi = nullptr;
  o4->GetCustomSchemeRegistrations(&n, &schemi);
  // Details are read only when exactly one scheme is registered; with none or several, schema
  // stays empty and the comparison with "ipc" fails.
  if (n == 1) {
    LPWSTR nome = nullptr;
    schemi[0]->get_SchemeName(&nome);
    r.schema = nome;
    ::CoTaskMemFree(nome);
    schemi[0]->get_TreatAsSecure(&r.sicuro);
    schemi[0]->get_HasAuthorityComponent(&r.autorita);
    UINT32 k = 0;
    LPWSTR* origini = nullptr;
    schemi[0]->GetAllowedOrigins(&k, &origini);
    // The origins come as an array of separately allocated strings: each is copied and freed, then
    // the array itself.
    for (UINT32 i = 0; i < k; ++i) {
      r.origini.emplace_back(origini[i]);
      ::CoTaskMemFree(origini[i]);
    }
    ::CoTaskMemFree(origini);
  }
  // The caller owns one reference to each registration as well as the array, so the references go
  // before the memory that holds the pointers.
  for (UINT32 i = 0; i < n; ++i) schemi[i]->Release();
  ::CoTaskMemFree(schemi);
  // The handler runs inside this call, so the controller request follows before inoltro returns,
  // and the handler's own result is passed back.
  return fatto->Invoke(S_OK, r.ambiente.get());
}

TEST(AmbienteWebView2, IlMotoreNasceDallaLibreriaCaricataConLeSueOpzioni) {
  auto caricatore = Caricatore::da(accanto(L"WebView2Loader.dll"));
  ASSERT_TRUE(caricatore) << caricatore.error();
  // GetModuleHandleW finds only modules already loaded, so a result here shows that Caricatore::da
  // loaded this very file.
  HMODULE modulo = ::GetModuleHandleW(accanto(L"WebView2Loader.dll").c_str());
  ASSERT_TRUE(modulo);
  // GetProcAddress returns a generic function pointer; the step through void* allows the cast to
  // the real signature without a compiler warning about mismatched function types.
  auto imposta = reinterpret_cast<void (*)(decltype(&inoltro))>(
      reinterpret_cast<void*>(::GetProcAddress(modulo, "imposta_inoltro")));
  ASSERT_TRUE(imposta);
  imposta(&inoltro);

  Ricevuto r;
  r.ambiente = Com<AmbienteFinto>::adotta(new AmbienteFinto);
  Com<ControlloreFinto> controllore;
  controllore = Com<ControlloreFinto>::adotta(new ControlloreFinto);
  controllore->vista = Com<VistaFinta>::adotta(new VistaFinta);
  // The test keeps its own reference to the controller, so its counters can still be read after
  // the engine is destroyed.
  r.ambiente->controllore = controllore;
  ricevuto = &r;

  NucleoFinto nucleo;
  CodaFinta coda;
  // Two levels deep and with a non-ASCII name. The parent is removed first, so the folder found
  // later must have been made during crea_motore.
  const auto dati = std::filesystem::temp_directory_path() / L"tarno-prova-webview2" / L"Dati ü";
  std::filesystem::remove_all(dati.parent_path());
  piattaforma::webview2::RichiestaMotore richiesta{
      nullptr, dati, {L"https://tarno.localhost", L"https://visore.example"},
      legami_prova(nucleo, coda),
      MotoreWebView2::Script{"a", "b", "https://tarno.localhost/index.html"}};
  // Tells three outcomes apart: empty if the callback never ran, an error text, or the engine.
  std::optional<std::expected<std::unique_ptr<MotoreWebView2>, std::string>> esito;
  piattaforma::webview2::crea_motore(*caricatore, std::move(richiesta), [&](auto e) { esito = std::move(e); });
  ricevuto = nullptr;

  // No messages are pumped after crea_motore, so the answer must have come within that call.
  ASSERT_TRUE(esito);
  ASSERT_TRUE(esito->has_value()) << esito->error();
  EXPECT_TRUE(r.senza_cartella_browser);  // the installed runtime, never a folder of ours
  EXPECT_EQ(std::filesystem::path(r.dati), dati);
  EXPECT_TRUE(std::filesystem::is_directory(dati));
  EXPECT_EQ(r.schema, L"ipc");
  EXPECT_TRUE(r.sicuro);
  EXPECT_TRUE(r.autorita);
  EXPECT_EQ(r.origini, (std::vector<std::wstring>{L"https://tarno.localhost", L"https://visore.example"}));
  EXPECT_FALSE(r.versione.empty());
  // Wired: the first script is on its way.
  EXPECT_EQ(controllore->vista->script.size(), 1u);
  // Destroying the engine must close the controller exactly once.
  esito->value().reset();
  EXPECT_EQ(controllore->chiusure, 1);
  std::filesystem::remove_all(dati.parent_path());
}

// The two failures take different ways back: a missing library is the return value of
// Caricatore::da, a missing controller reaches the callback of crea_motore.
TEST(AmbienteWebView2, UnControlloreMancatoEUnaLibreriaAssenteSonoErrori) {
  auto assente = Caricatore::da(accanto(L"NonCe.dll"));
  ASSERT_FALSE(assente);
  // The text names WebView2Loader.dll even though NonCe.dll was asked for: that part of the
  // message does not follow the path.
  EXPECT_NE(assente.error().find("WebView2Loader.dll non caricata"), std::string::npos);

  auto caricatore = Caricatore::da(accanto(L"WebView2Loader.dll"));
  ASSERT_TRUE(caricatore);
  auto imposta = reinterpret_cast<void (*)(decltype(&inoltro))>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(accanto(L"WebView2Loader.dll").c_str()), "imposta_inoltro")));
  // Set again here, so this test does not rely on the other having run before it.
  imposta(&inoltro);
  Ricevuto r;
  r.ambiente = Com<AmbienteFinto>::adotta(new AmbienteFinto);  // no controller: its creation fails
  ricevuto = &r;
  NucleoFinto nucleo;
  CodaFinta coda;
  std::optional<std::expected<std::unique_ptr<MotoreWebView2>, std::string>> esito;
  // Uses a data folder of its own, apart from the other test's, so neither test's clean-up touches
  // the other.
  piattaforma::webview2::crea_motore(
      *caricatore,
      {nullptr, std::filesystem::temp_directory_path() / L"tarno-prova-webview2-b", {},
       legami_prova(nucleo, coda), MotoreWebView2::Script{}},
      [&](auto e) { esito = std::move(e); });
  ricevuto = nullptr;
  // A failed creation must still call back; silence would leave esito empty.
  ASSERT_TRUE(esito);
  ASSERT_FALSE(esito->has_value());
  EXPECT_NE(esito->error().find("controllore web non creato"), std::string::npos);
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / L"tarno-prova-webview2-b");
}

}  // namespace
}  // namespace tarno::prove::webview2
