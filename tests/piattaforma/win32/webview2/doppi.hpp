// Test doubles of the WebView2 interfaces the backend uses, and a recording core. Every event
// handler the backend registers is kept so that a test can raise the event; completion handlers
// are kept until the test completes them.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eventi.hpp"
#include "finti.hpp"
#include "motore.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::prove::webview2 {

using piattaforma::win32::Com;

inline LPWSTR copia(const std::wstring& s) {
  auto* p = static_cast<LPWSTR>(::CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(p, s.c_str(), s.size() + 1);
  return p;
}

inline std::vector<std::uint8_t> tutto(IStream* flusso) {
  std::vector<std::uint8_t> dati;
  if (!flusso) return dati;
  LARGE_INTEGER zero{};
  flusso->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::uint8_t blocco[4096];
  ULONG n = 0;
  while (SUCCEEDED(flusso->Read(blocco, sizeof blocco, &n)) && n > 0) dati.insert(dati.end(), blocco, blocco + n);
  return dati;
}

struct RispostaFinta final : FintoICoreWebView2WebResourceResponse {
  Com<IStream> corpo;
  int stato = 0;
  std::wstring intestazioni;
};

// Shared memory as the engine makes it: bytes of the given size, here in this process.
struct BufferFinto final : FintoICoreWebView2SharedBuffer {
  std::vector<BYTE> dati;
  bool chiuso = false;
  HRESULT STDMETHODCALLTYPE get_Size(UINT64* n) override { return *n = dati.size(), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Buffer(BYTE** p) override { return *p = dati.data(), S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return chiuso = true, S_OK; }
};

struct ManigliaFileFinta final : FintoICoreWebView2FileSystemHandle {
  std::wstring percorso;
  COREWEBVIEW2_FILE_SYSTEM_HANDLE_PERMISSION permesso{};
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* p) override { return *p = copia(percorso), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Permission(COREWEBVIEW2_FILE_SYSTEM_HANDLE_PERMISSION* p) override {
    return *p = permesso, S_OK;
  }
};

struct CollezioneFinta final : FintoICoreWebView2ObjectCollection {
  std::vector<Com<IUnknown>> elementi;
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* n) override { return *n = static_cast<UINT32>(elementi.size()), S_OK; }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 i, IUnknown** v) override {
    if (i >= elementi.size()) return E_INVALIDARG;
    *v = elementi[i].get();
    (*v)->AddRef();
    return S_OK;
  }
};

struct AmbienteFinto final : FintoICoreWebView2Environment14 {
  std::vector<Com<RispostaFinta>> risposte;
  std::vector<Com<BufferFinto>> buffer;           // every shared buffer made
  std::vector<Com<ManigliaFileFinta>> maniglie;   // every file handle made
  Com<ICoreWebView2Controller> controllore;  // what CreateCoreWebView2Controller hands over
  HWND finestra = nullptr;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* corpo, int stato, LPCWSTR, LPCWSTR intestazioni,
                                                      ICoreWebView2WebResourceResponse** r) override {
    Com<RispostaFinta> risposta;
    risposta = Com<RispostaFinta>::adotta(new RispostaFinta);
    risposta->corpo = Com<IStream>::condividi(corpo);
    risposta->stato = stato;
    risposta->intestazioni = intestazioni ? intestazioni : L"";
    risposte.push_back(risposta);
    *r = risposta.get();
    (*r)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND f, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* fatto) override {
    finestra = f;
    return fatto->Invoke(controllore ? S_OK : E_FAIL, controllore.get());
  }
  HRESULT STDMETHODCALLTYPE CreateSharedBuffer(UINT64 n, ICoreWebView2SharedBuffer** b) override {
    auto& nuovo = buffer.emplace_back();
    nuovo = Com<BufferFinto>::adotta(new BufferFinto);
    nuovo->dati.resize(static_cast<std::size_t>(n));
    *b = nuovo.get();
    (*b)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebFileSystemFileHandle(LPCWSTR percorso, COREWEBVIEW2_FILE_SYSTEM_HANDLE_PERMISSION p,
                                                          ICoreWebView2FileSystemHandle** m) override {
    auto& nuova = maniglie.emplace_back();
    nuova = Com<ManigliaFileFinta>::adotta(new ManigliaFileFinta);
    nuova->percorso = percorso;
    nuova->permesso = p;
    *m = nuova.get();
    (*m)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateObjectCollection(UINT32 n, IUnknown** elementi,
                                                   ICoreWebView2ObjectCollection** c) override {
    auto* nuova = new CollezioneFinta;
    for (UINT32 i = 0; i < n; ++i) nuova->elementi.push_back(Com<IUnknown>::condividi(elementi[i]));
    *c = nuova;
    return S_OK;
  }
};

struct ImpostazioniFinte final : FintoICoreWebView2Settings {
  BOOL pagina_errore = TRUE;
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL b) override { return pagina_errore = b, S_OK; }
};

struct VistaFinta final : FintoICoreWebView2_23 {
  struct Script {
    std::wstring testo;
    Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> fatto;
  };
  std::vector<Script> script;
  std::vector<std::wstring> navigazioni, valutati, filtri;
  int ricaricamenti = 0, fermate = 0, indietro = 0;
  BOOL puo_tornare = FALSE;
  Com<ICoreWebView2WebResourceRequestedEventHandler> su_risorsa;
  Com<ICoreWebView2NavigationStartingEventHandler> su_navigazione, su_cornice;
  Com<ICoreWebView2NewWindowRequestedEventHandler> su_nuova;
  Com<ICoreWebView2DownloadStartingEventHandler> su_scaricamento;
  Com<ICoreWebView2NavigationCompletedEventHandler> su_completata;
  Com<ICoreWebView2ProcessFailedEventHandler> su_crollo;
  Com<ICoreWebView2WebMessageReceivedEventHandler> su_messaggio;
  Com<ICoreWebView2ContentLoadingEventHandler> su_contenuto;
  int rimossi = 0;
  // The top document's address, and what the glue posted to it.
  std::wstring sorgente = L"https://visore.example/app/";
  struct Messaggio {
    std::wstring json;
    Com<ICoreWebView2ObjectCollectionView> oggetti;
  };
  std::vector<Messaggio> messaggi;
  struct Condiviso {
    Com<ICoreWebView2SharedBuffer> buffer;
    COREWEBVIEW2_SHARED_BUFFER_ACCESS accesso;
    std::wstring json;
  };
  std::vector<Condiviso> condivisi;
  Com<ImpostazioniFinte> impostazioni = [] {
    Com<ImpostazioniFinte> i;
    i = Com<ImpostazioniFinte>::adotta(new ImpostazioniFinte);
    return i;
  }();

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** i) override {
    *i = impostazioni.get();
    (*i)->AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* u) override { return *u = copia(sorgente), S_OK; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override { return messaggi.push_back({json, {}}), S_OK; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJsonWithAdditionalObjects(
      LPCWSTR json, ICoreWebView2ObjectCollectionView* oggetti) override {
    return messaggi.push_back({json, Com<ICoreWebView2ObjectCollectionView>::condividi(oggetti)}), S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer* b, COREWEBVIEW2_SHARED_BUFFER_ACCESS a,
                                                     LPCWSTR json) override {
    return condivisi.push_back({Com<ICoreWebView2SharedBuffer>::condividi(b), a, json ? json : L""}), S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return prendi(su_messaggio, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    return su_messaggio.reset(), ++rimossi, S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR testo, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* fatto) override {
    script.push_back({testo, Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::condividi(fatto)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override { return navigazioni.emplace_back(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE Reload() override { return ++ricaricamenti, S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return ++fermate, S_OK; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return ++indietro, S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* b) override { return *b = puo_tornare, S_OK; }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR s, ICoreWebView2ExecuteScriptCompletedHandler* fatto) override {
    valutati.emplace_back(s);
    return fatto ? fatto->Invoke(S_OK, L"null") : S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return filtri.emplace_back(uri), S_OK;
  }
  template <class H>
  static HRESULT prendi(Com<H>& dove, H* h, EventRegistrationToken* t) {
    dove = Com<H>::condividi(h);
    t->value = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return prendi(su_risorsa, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return prendi(su_navigazione, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken* t) override {
    return prendi(su_cornice, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return prendi(su_nuova, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return prendi(su_scaricamento, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return prendi(su_completata, h, t);
  }
  // What add_ProcessFailed answers. Every add_ method of ICoreWebView2 returns an HRESULT (the
  // reference's ICoreWebView2::add_ProcessFailed: "Returns HRESULT"), and a failed one registers
  // nothing; a test makes this one fail.
  HRESULT esito_processi = S_OK;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    if (FAILED(esito_processi)) return esito_processi;
    return prendi(su_crollo, h, t);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return prendi(su_contenuto, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return su_risorsa.reset(), ++rimossi, S_OK; }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return su_navigazione.reset(), ++rimossi, S_OK; }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return su_cornice.reset(), ++rimossi, S_OK; }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return su_nuova.reset(), ++rimossi, S_OK; }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken) override { return su_scaricamento.reset(), ++rimossi, S_OK; }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return su_completata.reset(), ++rimossi, S_OK; }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return su_crollo.reset(), ++rimossi, S_OK; }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return su_contenuto.reset(), ++rimossi, S_OK; }
};

struct ControlloreFinto final : FintoICoreWebView2Controller {
  Com<VistaFinta> vista;
  RECT area{};
  int chiusure = 0, fuochi = 0;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
    *v = vista.get();
    vista->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override { return area = r, S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return ++fuochi, S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return ++chiusure, S_OK; }
};

struct DifferimentoFinto final : FintoICoreWebView2Deferral {
  int completati = 0;
  HRESULT STDMETHODCALLTYPE Complete() override { return ++completati, S_OK; }
};

struct IteratoreFinto final : FintoICoreWebView2HttpHeadersCollectionIterator {
  std::vector<std::pair<std::wstring, std::wstring>> voci;
  std::size_t i = 0;
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* n, LPWSTR* v) override {
    if (i >= voci.size()) return E_FAIL;
    *n = copia(voci[i].first);
    *v = copia(voci[i].second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* b) override { return *b = i < voci.size(), S_OK; }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* b) override { return *b = ++i < voci.size(), S_OK; }
};

struct IntestazioniFinte final : FintoICoreWebView2HttpRequestHeaders {
  std::vector<std::pair<std::wstring, std::wstring>> voci;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** it) override {
    auto* i = new IteratoreFinto;
    i->voci = voci;
    *it = i;
    return S_OK;
  }
};

struct RichiestaFinta final : FintoICoreWebView2WebResourceRequest {
  std::wstring uri, metodo = L"GET";
  Com<IStream> corpo;
  Com<IntestazioniFinte> intestazioni;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* u) override { return *u = copia(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* m) override { return *m = copia(metodo), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** c) override {
    *c = corpo.get();
    if (*c) (*c)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** h) override {
    if (!intestazioni) intestazioni = Com<IntestazioniFinte>::adotta(new IntestazioniFinte);
    *h = intestazioni.get();
    (*h)->AddRef();
    return S_OK;
  }
};

struct ArgsRisorsaFinti final : FintoICoreWebView2WebResourceRequestedEventArgs {
  Com<RichiestaFinta> richiesta;
  Com<ICoreWebView2WebResourceResponse> risposta;
  Com<DifferimentoFinto> differimento;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** r) override {
    *r = richiesta.get();
    (*r)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override { return risposta = Com<ICoreWebView2WebResourceResponse>::condividi(r), S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** d) override {
    differimento = Com<DifferimentoFinto>::adotta(new DifferimentoFinto);
    *d = differimento.get();
    (*d)->AddRef();
    return S_OK;
  }
};

struct ArgsNavigazioneFinti final : FintoICoreWebView2NavigationStartingEventArgs {
  std::wstring uri;
  BOOL gesto = FALSE, annullata = FALSE;
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* n) override { return *n = id, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* u) override { return *u = copia(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* g) override { return *g = gesto, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override { return annullata = c, S_OK; }
};

struct ArgsCompletataFinti final : FintoICoreWebView2NavigationCompletedEventArgs {
  BOOL riuscita = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS errore = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* r) override { return *r = riuscita, S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* e) override { return *e = errore, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* n) override { return *n = id, S_OK; }
};

struct ArgsContenutoFinti final : FintoICoreWebView2ContentLoadingEventArgs {
  BOOL pagina_errore = FALSE;
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* e) override { return *e = pagina_errore, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* n) override { return *n = id, S_OK; }
};

struct ArgsNuovaFinti final : FintoICoreWebView2NewWindowRequestedEventArgs {
  std::wstring uri;
  BOOL gesto = FALSE, gestita = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* u) override { return *u = copia(uri), S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* g) override { return *g = gesto, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override { return gestita = h, S_OK; }
};

struct ArgsScaricamentoFinti final : FintoICoreWebView2DownloadStartingEventArgs {
  BOOL annullato = FALSE, gestito = FALSE;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override { return annullato = c, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override { return gestito = h, S_OK; }
};

struct ArgsMessaggioFinti final : FintoICoreWebView2WebMessageReceivedEventArgs {
  std::wstring fonte, json;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* u) override { return *u = copia(fonte), S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* j) override { return *j = copia(json), S_OK; }
};

struct ArgsCrolloFinti final : FintoICoreWebView2ProcessFailedEventArgs {
  COREWEBVIEW2_PROCESS_FAILED_KIND tipo{};
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* k) override {
    return *k = tipo, S_OK;
  }
};

// The core as far as the engine reaches it: records every call, answers from its fields.
struct NucleoFinto final : piattaforma::Nucleo {
  struct Navigazione {
    std::string indirizzo;
    Cornice cornice;
    bool gesto;
  };
  std::vector<Navigazione> navigazioni;
  std::vector<std::pair<std::string, bool>> nuove;
  std::vector<std::string> risorse_chieste;
  std::vector<std::shared_ptr<piattaforma::RichiestaComando>> comandi;
  std::function<bool(const std::string&)> ammessa = [](const std::string&) { return true; };
  std::vector<std::string> insediati;  // every document that replaced the window's
  std::function<bool(const std::string&)> insediato = [](const std::string&) { return true; };

  std::expected<void, std::string> preparazione(piattaforma::Piattaforma&, std::vector<std::string>) override {
    return {};
  }
  void seconda_istanza(std::vector<std::string>, std::filesystem::path) override {}
  void comando(std::shared_ptr<piattaforma::RichiestaComando> r) override { comandi.push_back(std::move(r)); }
  std::optional<piattaforma::Risposta> risorsa(const std::string& percorso) override {
    risorse_chieste.push_back(percorso);
    if (percorso != "/index.html") return std::nullopt;
    return piattaforma::Risposta{200, "text/html", {{"content-security-policy", "default-src 'self'"}},
                                 {'<', 'p', '>'}};
  }
  bool navigazione(const std::string& indirizzo, Cornice cornice, bool gesto) override {
    navigazioni.push_back({indirizzo, cornice, gesto});
    return ammessa(indirizzo);
  }
  bool documento_principale(const std::string&) override { return true; }
  bool documento_insediato(const std::string& indirizzo) override {
    insediati.push_back(indirizzo);
    return insediato(indirizzo);
  }
  void nuova_finestra(const std::string& indirizzo, bool gesto) override { nuove.emplace_back(indirizzo, gesto); }
  void caricamento_fallito(const std::string& indirizzo) override { falliti.push_back(indirizzo); }
  void salva_stato_finestra() override {}
  void fine() override {}
  std::vector<std::string> falliti;
};

// The UI thread's queue as the engine's glue sees it: work posted from any thread, run by the
// test when it drains the queue.
class CodaFinta {
 public:
  std::function<void(std::function<void()>)> posta() {
    return [this](std::function<void()> fn) {
      std::lock_guard l(blocco_);
      coda_.push_back(std::move(fn));
    };
  }
  // UI thread: work set to run once a time has passed, kept with that time until the test lets
  // it pass (scadono).
  std::function<void(std::chrono::milliseconds, std::function<void()>)> dopo() {
    return [this](std::chrono::milliseconds attesa, std::function<void()> fn) {
      temporizzati.push_back({attesa, std::move(fn)});
    };
  }
  struct Temporizzato {
    std::chrono::milliseconds attesa;
    std::function<void()> fn;
  };
  std::vector<Temporizzato> temporizzati;
  // Every time set so far passes: what waited on it runs.
  void scadono() {
    auto tutti = std::move(temporizzati);
    temporizzati.clear();
    for (auto& t : tutti) t.fn();
  }
  // Runs what is queued, and what that queues, until nothing is left; answers how many ran.
  int svuota() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard l(blocco_);
        if (coda_.empty()) return n;
        fn = std::move(coda_.front());
        coda_.pop_front();
      }
      fn();
      ++n;
    }
  }

 private:
  std::mutex blocco_;
  std::deque<std::function<void()>> coda_;
};

// The engine's ties for a test: the core and the UI queue; the rest as a test sets it.
inline piattaforma::webview2::MotoreWebView2::Legami legami_prova(piattaforma::Nucleo& nucleo, CodaFinta& coda) {
  piattaforma::webview2::MotoreWebView2::Legami l;
  l.nucleo = &nucleo;
  l.etichetta = "main";
  l.posta = coda.posta();
  l.dopo = coda.dopo();
  return l;
}

}  // namespace tarno::prove::webview2
