/*
 * Brings up the web engine in two asynchronous steps. crea_motore calls the loader's entry point
 * for an environment; that handler asks for a controller in the window, and the controller's
 * handler sizes the view and builds the MotoreWebView2. The handlers share the loader, the request
 * and the final callback, which therefore outlive crea_motore's own return. A failure at either
 * step reaches the same callback as a text. The two option classes are COM objects through which
 * the engine reads its settings before the first step completes.
 */
#include "ambiente.hpp"

#include <atomic>
#include <cwchar>
#include <system_error>

#include "tarno/protocollo.hpp"
#include "tarno/sistema/processo.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::webview2 {
namespace {

// A copy of `s` allocated as the engine frees it.
LPWSTR copia(const std::wstring& s) {
  // The extra element is for the terminator, which wmemcpy copies along: "abc" takes four wchar_t.
  // A null result is what the getters turn into E_OUTOFMEMORY.
  auto* p = static_cast<LPWSTR>(::CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (p) std::wmemcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Why the environment was not made, as the user can act on it: the loader answers "file not
// found" when no WebView2 runtime is installed.
std::string ambiente_non_creato(HRESULT hr) {
  // The Win32 code is compared in its HRESULT form, 0x80070002, since that is how the loader
  // returns it.
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    return "runtime WebView2 non installato (" + esadecimale(hr) + ")";
  return "ambiente web non creato (" + esadecimale(hr) + ")";
}

// The command channel's scheme as the environment's options register it.
class RegistrazioneSchema final
    : public win32::Oggetto<win32::Interfaccia<ICoreWebView2CustomSchemeRegistration,
                                               IID_ICoreWebView2CustomSchemeRegistration>> {
 public:
  RegistrazioneSchema(std::wstring nome, std::vector<std::wstring> origini)
      : nome_(std::move(nome)), origini_(std::move(origini)) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* v) override { return (*v = copia(nome_)) ? S_OK : E_OUTOFMEMORY; }
  // The comma expression stores first and then yields S_OK; the other one-line accessors work the
  // same way.
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* v) override { return *v = sicuro_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL v) override { return sicuro_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* n, LPWSTR** v) override {
    *n = 0;
    *v = nullptr;
    // No origins is a success with a count of zero and a null list, as set above, so nothing is
    // allocated for the caller to free.
    if (origini_.empty()) return S_OK;
    // The array and each string in it are separate CoTaskMemAlloc blocks, because the caller frees
    // them one by one.
    auto* lista = static_cast<LPWSTR*>(::CoTaskMemAlloc(origini_.size() * sizeof(LPWSTR)));
    if (!lista) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < origini_.size(); ++i) lista[i] = copia(origini_[i]);
    *n = static_cast<UINT32>(origini_.size());
    *v = lista;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 n, LPCWSTR* v) override {
    // Builds strings of its own from the caller's pointers, which need not outlive the call.
    origini_.assign(v, v + n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* v) override { return *v = autorita_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL v) override { return autorita_ = v, S_OK; }

 private:
  std::wstring nome_;
  std::vector<std::wstring> origini_;
  BOOL sicuro_ = TRUE;
  BOOL autorita_ = TRUE;
};

// The environment's options: the engine reads them once, when it makes the environment.
class Opzioni final
    : public win32::Oggetto<win32::Interfaccia<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions>,
                            win32::Interfaccia<ICoreWebView2EnvironmentOptions4, IID_ICoreWebView2EnvironmentOptions4>> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return testo(argomenti_, v); }
  // A null argument is stored as an empty string, since a wstring cannot be assigned from a null
  // pointer.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return argomenti_ = v ? v : L"", S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return testo(lingua_, v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return lingua_ = v ? v : L"", S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return testo(versione_, v); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override {
    return versione_ = v ? v : L"", S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override { return *v = FALSE, S_OK; }
  // Accepts the value and drops it: the getter answers FALSE whatever was set.
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* n, ICoreWebView2CustomSchemeRegistration*** v) override {
    *n = 0;
    *v = nullptr;
    if (schemi_.empty()) return S_OK;
    auto* lista = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(schemi_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!lista) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemi_.size(); ++i) lista[i] = schemi_[i].cedi();
    *n = static_cast<UINT32>(schemi_.size());
    *v = lista;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 n, ICoreWebView2CustomSchemeRegistration** v) override {
    // The new list replaces the old one; nothing is appended to earlier registrations.
    schemi_.clear();
    for (UINT32 i = 0; i < n; ++i) schemi_.push_back(Com<ICoreWebView2CustomSchemeRegistration>::condividi(v[i]));
    return S_OK;
  }

 private:
  static HRESULT testo(const std::wstring& s, LPWSTR* v) { return (*v = copia(s)) ? S_OK : E_OUTOFMEMORY; }
  std::wstring argomenti_, lingua_;
  // The runtime version the pinned SDK is made for: the oldest runtime that has every interface
  // this backend asks for.
  std::wstring versione_ = L"131.0.2903.40";
  std::vector<Com<ICoreWebView2CustomSchemeRegistration>> schemi_;
};

}  // namespace

std::expected<std::shared_ptr<Caricatore>, std::string> Caricatore::accanto_all_eseguibile() {
  const auto eseguibile = sistema::eseguibile_corrente();
  if (!eseguibile) return std::unexpected("percorso dell'eseguibile sconosciuto");
  // A full path matters here: LOAD_WITH_ALTERED_SEARCH_PATH, used in da, is defined only for
  // absolute paths, and it makes the library's own dependencies be looked for beside it.
  return da(eseguibile->parent_path() / L"WebView2Loader.dll");
}

std::expected<std::shared_ptr<Caricatore>, std::string> Caricatore::da(const std::filesystem::path& dll) {
  // Owned from the start, so the early return for a missing entry point also unloads the module
  // through the destructor.
  std::shared_ptr<Caricatore> c(new Caricatore);
  c->modulo_ = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!c->modulo_)
    return std::unexpected("WebView2Loader.dll non caricata (errore " + std::to_string(::GetLastError()) + ")");
  c->crea_ = reinterpret_cast<FunzioneCreaAmbiente>(
      reinterpret_cast<void*>(::GetProcAddress(c->modulo_, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!c->crea_) return std::unexpected("WebView2Loader.dll senza CreateCoreWebView2EnvironmentWithOptions");
  return c;
}

Caricatore::~Caricatore() {
  if (modulo_) ::FreeLibrary(modulo_);
}

Com<ICoreWebView2EnvironmentOptions> opzioni_ambiente(std::vector<std::wstring> origini) {
  auto opzioni = Com<ICoreWebView2EnvironmentOptions>::adotta(new Opzioni);
  auto schema = Com<ICoreWebView2CustomSchemeRegistration>::adotta(
      new RegistrazioneSchema(sistema::largo(protocollo::SCHEMA_COMANDI), std::move(origini)));
  ICoreWebView2CustomSchemeRegistration* lista[] = {schema.get()};
  // The scheme list belongs to the later Options4 interface, so it has to be queried for. A
  // failure here is only noted: the options are still returned, without the command channel's
  // scheme.
  if (auto o4 = opzioni.come<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4))
    annota((*o4)->SetCustomSchemeRegistrations(1, lista), "motore web: schema dei comandi");
  else
    annota(o4.error(), "motore web: opzioni dell'ambiente");
  return opzioni;
}

void crea_motore(std::shared_ptr<Caricatore> caricatore, RichiestaMotore r,
                 std::function<void(std::expected<std::unique_ptr<MotoreWebView2>, std::string>)> poi) {
  using Esito = std::expected<std::unique_ptr<MotoreWebView2>, std::string>;
  // Shared because the immediate failure below and both handlers may each need to call it, while
  // poi itself can be moved only once.
  auto fine = std::make_shared<std::function<void(Esito)>>(std::move(poi));
  std::error_code ec;
  // The error code keeps this from throwing; its value is not looked at, and creation goes on even
  // if the folder could not be made.
  std::filesystem::create_directories(r.cartella_dati, ec);
  auto opzioni = opzioni_ambiente(r.origini);
  // The options and this string are taken while r is still whole; the next line moves r away.
  const std::wstring dati = r.cartella_dati.wstring();
  auto stato = std::make_shared<RichiestaMotore>(std::move(r));
  auto fatto = gestore<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                       IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [caricatore, stato, fine](HRESULT esito, ICoreWebView2Environment* ambiente) -> HRESULT {
        // Failures are delivered through fine, so the handler itself answers S_OK in every case.
        if (FAILED(esito) || !ambiente) {
          (*fine)(std::unexpected(ambiente_non_creato(esito)));
          return S_OK;
        }
        // The environment pointer is the engine's argument for this call; the reference kept here
        // is captured by the controller's handler, which runs later.
        auto amb = Com<ICoreWebView2Environment>::condividi(ambiente);
        auto controllore = gestore<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [caricatore, stato, fine, amb](HRESULT esito, ICoreWebView2Controller* c) -> HRESULT {
              if (FAILED(esito) || !c) {
                (*fine)(std::unexpected("controllore web non creato (" + esadecimale(esito) + ")"));
                return S_OK;
              }
              // Measured now and not when the request was made, so a window resized while the
              // engine was starting still gets a view of its current size.
              RECT area{};
              ::GetClientRect(stato->finestra, &area);
              annota(c->put_Bounds(area), "motore web: dimensioni della vista");
              (*fine)(MotoreWebView2::collega(amb.get(), c, std::move(stato->legami), std::move(stato->script)));
              return S_OK;
            });
        // Covers a refusal by the call itself, when no controller handler will follow; later
        // failures come through that handler.
        if (const HRESULT hr = ambiente->CreateCoreWebView2Controller(stato->finestra, controllore.get()); FAILED(hr))
          (*fine)(std::unexpected("controllore web non creato (" + esadecimale(hr) + ")"));
        return S_OK;
      });
  // The null first argument selects the installed WebView2 runtime instead of a folder with a
  // fixed one.
  if (const HRESULT hr = caricatore->crea_ambiente()(nullptr, dati.c_str(), opzioni.get(), fatto.get()); FAILED(hr))
    (*fine)(std::unexpected(ambiente_non_creato(hr)));
}

}  // namespace tarno::piattaforma::webview2
