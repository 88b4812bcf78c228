// Set-up: the engine's objects, every handler, the filters, the two scripts in order and the
// startup page; the view's size, focus, navigation and script evaluation.
#include "motore.hpp"

#include <optional>

#include "tarno/protocollo.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::webview2 {
namespace {

using win32::esadecimale;
using sistema::largo;

std::string non_riuscito(const char* cosa, HRESULT hr) {
  return std::string(cosa) + " non riuscito (" + esadecimale(hr) + ")";
}

}  // namespace

std::string solo_documento_principale(std::string_view script) {
  std::string s = "if (window === window.top) {\n";
  s += script;
  s += "\n}\n";
  return s;
}

std::expected<std::unique_ptr<MotoreWebView2>, std::string> MotoreWebView2::collega(
    ICoreWebView2Environment* ambiente, ICoreWebView2Controller* controllore, Legami legami, Script script) {
  if (!ambiente || !controllore || !legami.nucleo) return std::unexpected("motore web incompleto");
  std::unique_ptr<MotoreWebView2> m(new MotoreWebView2(std::move(legami), std::move(script)));
  m->ambiente_ = Com<ICoreWebView2Environment>::condividi(ambiente);
  m->controllore_ = Com<ICoreWebView2Controller>::condividi(controllore);
  if (const HRESULT hr = controllore->get_CoreWebView2(m->vista_.uscita()); FAILED(hr) || !m->vista_)
    return std::unexpected("vista web non disponibile (" + esadecimale(FAILED(hr) ? hr : E_POINTER) + ")");
  // Older engines lack the model-byte roads: the core then keeps to the answer's body.
  m->ambiente12_ = m->ambiente_.come<ICoreWebView2Environment12>(IID_ICoreWebView2Environment12).value_or(nullptr);
  m->ambiente14_ = m->ambiente_.come<ICoreWebView2Environment14>(IID_ICoreWebView2Environment14).value_or(nullptr);
  m->vista17_ = m->vista_.come<ICoreWebView2_17>(IID_ICoreWebView2_17).value_or(nullptr);
  m->vista23_ = m->vista_.come<ICoreWebView2_23>(IID_ICoreWebView2_23).value_or(nullptr);
  if (auto r = m->registra(); !r) return std::unexpected(r.error());
  return m;
}

MotoreWebView2::~MotoreWebView2() {
  scritture_mancate("finestra chiusa");
  *vivo_ = false;
  registrazioni_.stacca();
  if (controllore_) annota(controllore_->Close(), "motore web: chiusura del controllore");
}

std::expected<void, std::string> MotoreWebView2::registra() {
  // Every event of the engine this glue takes, each registration removed when the engine goes.
  std::optional<std::string> errore;
  // Each registered only while none before it failed.
  const auto tieni = [&](const char* cosa, auto registrazione) {
    if (errore) return;
    auto r = registrazione();
    if (!r) errore = non_riuscito(cosa, r.error());
    else registrazioni_.aggiungi(std::move(*r));
  };
  const auto filtro = [&](std::wstring_view filtro) {
    if (errore) return;
    const HRESULT hr = vista_->AddWebResourceRequestedFilter(std::wstring(filtro).c_str(),
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) errore = non_riuscito("filtro delle richieste", hr);
  };
  filtro(largo(std::string(protocollo::ORIGINE_RISORSE_HTTPS) + "/*"));
  filtro(largo(std::string(protocollo::BASE_COMANDI) + "*"));
  tieni("gestore delle richieste",
        [&] { return Registrazione::di<IID_ICoreWebView2WebResourceRequestedEventHandler>(
            vista_, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
              su_risorsa(a);
              return S_OK;
            }); });
  tieni("gestore delle navigazioni",
        [&] { return Registrazione::di<IID_ICoreWebView2NavigationStartingEventHandler>(
            vista_, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
              su_navigazione(a, Nucleo::Cornice::Principale);
              return S_OK;
            }); });
  tieni("gestore delle cornici",
        [&] { return Registrazione::di<IID_ICoreWebView2NavigationStartingEventHandler>(
            vista_, &ICoreWebView2::add_FrameNavigationStarting, &ICoreWebView2::remove_FrameNavigationStarting,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
              su_navigazione(a, Nucleo::Cornice::Secondaria);
              return S_OK;
            }); });
  tieni("gestore delle nuove finestre",
        [&] { return Registrazione::di<IID_ICoreWebView2NewWindowRequestedEventHandler>(
            vista_, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
              su_nuova_finestra(a);
              return S_OK;
            }); });
  // The shell never downloads: every download the engine would start is cancelled.
  if (!errore) {
    auto v4 = vista_.come<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!v4) return std::unexpected("motore web troppo vecchio (scaricamenti: " + esadecimale(v4.error()) + ")");
    tieni("gestore degli scaricamenti",
          [&] { return Registrazione::di<IID_ICoreWebView2DownloadStartingEventHandler>(
              *v4, &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
              [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* a) {
                annota(a->put_Cancel(TRUE), "motore web: annullamento di uno scaricamento");
                annota(a->put_Handled(TRUE), "motore web: scaricamento gestito");
                return S_OK;
              }); });
  }
  if (errore) return std::unexpected(*errore);

  // The engine's own error page is never left on screen: where it would be, an empty page is
  // (and it is replaced at once: su_completata).
  Com<ICoreWebView2Settings> impostazioni;
  if (SUCCEEDED(annota(vista_->get_Settings(impostazioni.uscita()), "motore web: impostazioni")) && impostazioni)
    annota(impostazioni->put_IsBuiltInErrorPageEnabled(FALSE), "motore web: pagina d'errore del motore tolta");

  tieni("gestore dei caricamenti",
        [&] { return Registrazione::di<IID_ICoreWebView2NavigationCompletedEventHandler>(
            vista_, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
              su_completata(a);
              return S_OK;
            }); });
  tieni("gestore dei documenti",
        [&] { return Registrazione::di<IID_ICoreWebView2ContentLoadingEventHandler>(
            vista_, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
            [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* a) {
              su_documento(a);
              return S_OK;
            }); });
  tieni("gestore dei processi",
        [&] { return Registrazione::di<IID_ICoreWebView2ProcessFailedEventHandler>(
            vista_, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
              su_crollo(a);
              return S_OK;
            }); });
  // The page's side of model bytes answers here (a deposit written into its shared buffer).
  tieni("gestore dei messaggi",
        [&] { return Registrazione::di<IID_ICoreWebView2WebMessageReceivedEventHandler>(
            vista_, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
              su_messaggio(a);
              return S_OK;
            }); });
  if (errore) return std::unexpected(*errore);

  aggiungi_script(0);
  return {};
}

// The window shows at the first completed navigation (or when the shell's page cannot load at
// all), whatever its outcome.
void MotoreWebView2::mostra_una_volta() {
  if (mostrata_) return;
  mostrata_ = true;
  if (legami_.mostra) legami_.mostra();
}

// The invocation function first, then the start-up script, each once the engine has taken the
// one before; the startup page is loaded only when both are in place, so that no document of
// the shell runs without them.
void MotoreWebView2::aggiungi_script(std::size_t indice) {
  const std::string* testi[] = {&script_.invocazione, &script_.avvio};
  if (indice == std::size(testi)) {
    if (!script_.indirizzo_iniziale.empty())
      annota(vista_->Navigate(largo(script_.indirizzo_iniziale).c_str()), "motore web: pagina iniziale");
    return;
  }
  const std::wstring testo = largo(solo_documento_principale(*testi[indice]));
  auto fatto = gestore<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                       IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [this, vivo = std::weak_ptr<bool>(vivo_), indice](HRESULT esito, LPCWSTR) {
        auto v = vivo.lock();
        if (!v || !*v) return S_OK;
        // Without its scripts the shell's page cannot work: it is not loaded at all, and the
        // window shows what the engine shows for no page rather than staying hidden.
        if (FAILED(annota(esito, "motore web: script prima del documento"))) {
          mostra_una_volta();
          return S_OK;
        }
        aggiungi_script(indice + 1);
        return S_OK;
      });
  if (FAILED(annota(vista_->AddScriptToExecuteOnDocumentCreated(testo.c_str(), fatto.get()),
                    "motore web: script prima del documento")))
    mostra_una_volta();
}

void MotoreWebView2::ridimensiona(const RECT& area) {
  if (controllore_) annota(controllore_->put_Bounds(area), "motore web: dimensioni della vista");
}

void MotoreWebView2::fuoco() {
  if (controllore_)
    annota(controllore_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), "motore web: fuoco alla vista");
}

std::expected<void, std::string> MotoreWebView2::naviga(const std::string& indirizzo) {
  if (!vista_) return std::unexpected("finestra chiusa");
  if (const HRESULT hr = vista_->Navigate(largo(indirizzo).c_str()); FAILED(hr))
    return std::unexpected("navigazione non avviata (" + esadecimale(hr) + ")");
  return {};
}

void MotoreWebView2::valuta_script(const std::string& script) {
  if (!vista_) return;
  auto fatto = gestore<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT esito, LPCWSTR) {
        annota(esito, "motore web: script valutato");
        return S_OK;
      });
  annota(vista_->ExecuteScript(largo(script).c_str(), fatto.get()), "motore web: valutazione di uno script");
}

}  // namespace tarno::piattaforma::webview2
