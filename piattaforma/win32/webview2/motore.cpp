#include "motore.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_pagina.hpp"
#include "tarno/caratteri/ascii.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::webview2 {
namespace {

using sistema::largo;
using sistema::stretto;

// The body of an answer as a stream the engine reads. SHCreateMemStream takes at most 4 GiB and
// copies; the answers the channel gives stay below the body limit.
Com<IStream> flusso_di(const std::vector<std::uint8_t>& corpo) {
  Com<IStream> flusso;
  flusso.Attach(::SHCreateMemStream(corpo.empty() ? nullptr : corpo.data(), static_cast<UINT>(corpo.size())));
  return flusso;
}

std::wstring intestazioni_di(const Risposta& r) {
  std::wstring testo;
  if (!r.tipo.empty()) testo += L"Content-Type: " + largo(r.tipo) + L"\r\n";
  for (const auto& [nome, valore] : r.intestazioni) testo += largo(nome) + L": " + largo(valore) + L"\r\n";
  return testo;
}

// UI thread. Answers the request of `args` with `r` and ends its deferral.
void finisci(ICoreWebView2Environment* ambiente, ICoreWebView2WebResourceRequestedEventArgs* args,
             ICoreWebView2Deferral* differimento, const Risposta& r) {
  Com<ICoreWebView2WebResourceResponse> risposta;
  auto flusso = flusso_di(r.corpo);
  const std::wstring intestazioni = intestazioni_di(r);
  if (flusso && SUCCEEDED(ambiente->CreateWebResourceResponse(flusso.Get(), r.stato, L"", intestazioni.c_str(),
                                                              &risposta)))
    args->put_Response(risposta.Get());
  if (differimento) differimento->Complete();
}

// The path of `indirizzo` after its authority ("https://h/a/b?c" → "/a/b"), without query or
// fragment; empty when it has no authority.
std::string percorso_di(std::string_view indirizzo) {
  auto dove = indirizzo.find("://");
  if (dove == std::string_view::npos) return {};
  auto resto = indirizzo.substr(dove + 3);
  auto barra = resto.find('/');
  if (barra == std::string_view::npos) return "/";
  auto percorso = resto.substr(barra);
  percorso = percorso.substr(0, percorso.find_first_of("?#"));
  return std::string(percorso);
}

// The authority of `indirizzo`, in lower case.
std::string autorita_di(std::string_view indirizzo) {
  auto dove = indirizzo.find("://");
  if (dove == std::string_view::npos) return {};
  auto resto = indirizzo.substr(dove + 3);
  return caratteri::minuscolo(resto.substr(0, resto.find_first_of("/?#")));
}

// The serialised origin of an absolute address: scheme and host in lower case, and the port when
// it is not the scheme's default; empty when it has no authority.
std::string origine_di(std::string_view indirizzo) {
  const auto dove = indirizzo.find("://");
  if (dove == std::string_view::npos) return {};
  const std::string schema = caratteri::minuscolo(indirizzo.substr(0, dove));
  std::string autorita = autorita_di(indirizzo);
  if (const auto chiocciola = autorita.rfind('@'); chiocciola != std::string::npos) autorita.erase(0, chiocciola + 1);
  if (autorita.empty()) return {};
  if ((schema == "https" && autorita.ends_with(":443")) || (schema == "http" && autorita.ends_with(":80")))
    autorita.erase(autorita.rfind(':'));
  return schema + "://" + autorita;
}

// A hand-over's or deposit's id as the core makes them: 32 lower-case hexadecimal digits (it
// goes into the JSON of the page's notices as it is).
bool id_valido(std::string_view id) {
  return id.size() == 32 && std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A notice to the top document's side of model bytes: {chiave: id}.
std::wstring avviso(std::string_view chiave, const std::string& id) {
  return L"{\"" + largo(chiave) + L"\":\"" + largo(id) + L"\"}";
}

// One command-channel request over the engine's event. Answered exactly once; dropping it
// unanswered answers 500. Its COM objects are touched and released on the UI thread only.
class RichiestaWebView2 final : public RichiestaComando {
 public:
  struct Stato {
    Com<ICoreWebView2Environment> ambiente;
    Com<ICoreWebView2WebResourceRequestedEventArgs> args;
    Com<ICoreWebView2Deferral> differimento;
    Com<IStream> corpo;
  };
  RichiestaWebView2(std::shared_ptr<Stato> s, Chiamata c, std::function<void(std::function<void()>)> posta)
      : stato_(std::move(s)), chiamata_(std::move(c)), posta_(std::move(posta)) {}
  ~RichiestaWebView2() override {
    if (!risposto_.exchange(true)) {
      Risposta r{500, "application/json", {}, {}};
      const std::string testo = "\"comando senza risposta\"";
      r.corpo.assign(testo.begin(), testo.end());
      consegna(std::move(r));
    } else if (stato_) {
      posta_([s = std::move(stato_)] {});  // released on the UI thread
    }
  }
  const Chiamata& chiamata() const override { return chiamata_; }

  void leggi_corpo(std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi) override {
    if (!stato_->corpo) return poi(std::vector<std::uint8_t>{});
    auto lettura = std::make_shared<Lettura>(Lettura{stato_->corpo, {}, std::move(poi), posta_});
    STATSTG info{};
    if (SUCCEEDED(stato_->corpo->Stat(&info, STATFLAG_NONAME))) {
      if (info.cbSize.QuadPart > CORPO_MAX) return lettura->fine(std::unexpected("corpo troppo grande"));
      try {
        lettura->dati.reserve(static_cast<std::size_t>(info.cbSize.QuadPart));
      } catch (const std::bad_alloc&) {
        return lettura->fine(std::unexpected("memoria insufficiente"));
      }
    }
    Lettura::passo(std::move(lettura));
  }

  void rispondi(Risposta risposta) override {
    if (risposto_.exchange(true)) return;
    consegna(std::move(risposta));
  }

 private:
  // A body read in steps of PASSO_LETTURA on the UI thread, each step posted after what waits,
  // so that a large body never holds the UI thread for long. The bytes go straight into the
  // vector the core takes, sized once from the stream's own size: no step reads past it (which
  // would move everything read so far into a larger block); the stream's end is then confirmed
  // with a read of one byte aside.
  struct Lettura {
    Com<IStream> flusso;
    std::vector<std::uint8_t> dati;
    std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi;
    std::function<void(std::function<void()>)> posta;

    void fine(std::expected<std::vector<std::uint8_t>, std::string> esito) {
      flusso.Reset();
      auto f = std::move(poi);
      f(std::move(esito));
    }
    static void passo(std::shared_ptr<Lettura> l) {
      try {
        const std::size_t prima = l->dati.size();
        if (prima > 0 && prima == l->dati.capacity()) {
          // Every announced byte is here: the stream should end now.
          std::uint8_t sonda = 0;
          ULONG letti = 0;
          const HRESULT hr = l->flusso->Read(&sonda, 1, &letti);
          if (FAILED(hr)) return l->fine(std::unexpected("lettura non riuscita"));
          if (letti == 0) return l->fine(std::move(l->dati));
          l->dati.push_back(sonda);  // longer than announced: it grows from here
        } else {
          const std::size_t spazio = l->dati.capacity() - prima;
          const std::size_t quanti = spazio > 0 ? std::min(spazio, PASSO_LETTURA) : PASSO_LETTURA;
          l->dati.resize(prima + quanti);
          ULONG letti = 0;
          const HRESULT hr = l->flusso->Read(l->dati.data() + prima, static_cast<ULONG>(quanti), &letti);
          l->dati.resize(prima + letti);
          if (FAILED(hr)) return l->fine(std::unexpected("lettura non riuscita"));
          if (letti == 0) return l->fine(std::move(l->dati));
        }
        if (l->dati.size() > CORPO_MAX) return l->fine(std::unexpected("corpo troppo grande"));
      } catch (const std::bad_alloc&) {
        return l->fine(std::unexpected("memoria insufficiente"));
      }
      auto posta = l->posta;
      posta([l = std::move(l)]() mutable { passo(std::move(l)); });
    }
  };

  void consegna(Risposta r) {
    posta_([s = std::move(stato_), r = std::move(r)] {
      if (s) finisci(s->ambiente.Get(), s->args.Get(), s->differimento.Get(), r);
    });
  }

  std::shared_ptr<Stato> stato_;
  Chiamata chiamata_;
  std::function<void(std::function<void()>)> posta_;
  std::atomic<bool> risposto_{false};
};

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
  m->ambiente_ = ambiente;
  m->controllore_ = controllore;
  if (FAILED(controllore->get_CoreWebView2(&m->vista_)) || !m->vista_)
    return std::unexpected("vista web non disponibile");
  // Older engines lack the model-byte roads: the core then keeps to the answer's body.
  ambiente->QueryInterface(IID_ICoreWebView2Environment12, reinterpret_cast<void**>(m->ambiente12_.GetAddressOf()));
  ambiente->QueryInterface(IID_ICoreWebView2Environment14, reinterpret_cast<void**>(m->ambiente14_.GetAddressOf()));
  m->vista_->QueryInterface(IID_ICoreWebView2_17, reinterpret_cast<void**>(m->vista17_.GetAddressOf()));
  m->vista_->QueryInterface(IID_ICoreWebView2_23, reinterpret_cast<void**>(m->vista23_.GetAddressOf()));
  if (auto r = m->registra(); !r) return std::unexpected(r.error());
  return m;
}

MotoreWebView2::~MotoreWebView2() {
  scritture_mancate("finestra chiusa");
  *vivo_ = false;
  registrazioni_.stacca();
  if (controllore_) controllore_->Close();
}

std::expected<void, std::string> MotoreWebView2::registra() {
  ICoreWebView2* v = vista_.Get();
  EventRegistrationToken t{};
  auto fallito = [](const char* cosa) { return std::unexpected(std::string(cosa) + " non registrato"); };

  if (FAILED(v->AddWebResourceRequestedFilter(FILTRO_RISORSE, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)) ||
      FAILED(v->AddWebResourceRequestedFilter((largo(protocollo::BASE_COMANDI) + L"*").c_str(),
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)))
    return fallito("filtro delle richieste");
  auto risorse = gestore<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) { return su_risorsa(a); });
  if (FAILED(v->add_WebResourceRequested(risorse.Get(), &t))) return fallito("gestore delle richieste");
  registrazioni_.aggiungi([v = vista_, t] { v->remove_WebResourceRequested(t); });

  auto navigazione = gestore<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
        su_navigazione(a, Nucleo::Cornice::Principale);
        return S_OK;
      });
  if (FAILED(v->add_NavigationStarting(navigazione.Get(), &t))) return fallito("gestore delle navigazioni");
  registrazioni_.aggiungi([v = vista_, t] { v->remove_NavigationStarting(t); });

  auto cornice = gestore<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
        su_navigazione(a, Nucleo::Cornice::Secondaria);
        return S_OK;
      });
  if (FAILED(v->add_FrameNavigationStarting(cornice.Get(), &t))) return fallito("gestore delle cornici");
  registrazioni_.aggiungi([v = vista_, t] { v->remove_FrameNavigationStarting(t); });

  // Every window.open comes here; the shell never makes a window of the engine.
  auto nuova = gestore<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
        a->put_Handled(TRUE);
        StringaMotore uri;
        BOOL gesto = FALSE;
        a->get_IsUserInitiated(&gesto);
        if (SUCCEEDED(a->get_Uri(uri.uscita())) && !uri.testo().empty())
          legami_.nucleo->nuova_finestra(stretto(uri.testo()), gesto != FALSE);
        return S_OK;
      });
  if (FAILED(v->add_NewWindowRequested(nuova.Get(), &t))) return fallito("gestore delle nuove finestre");
  registrazioni_.aggiungi([v = vista_, t] { v->remove_NewWindowRequested(t); });

  // The shell never downloads: every download the engine would start is cancelled.
  Com<ICoreWebView2_4> v4;
  if (FAILED(vista_->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(v4.GetAddressOf())))) return std::unexpected("motore web troppo vecchio (scaricamenti)");
  auto scarica = gestore<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
      [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* a) {
        a->put_Cancel(TRUE);
        a->put_Handled(TRUE);
        return S_OK;
      });
  if (FAILED(v4->add_DownloadStarting(scarica.Get(), &t))) return fallito("gestore degli scaricamenti");
  registrazioni_.aggiungi([v4, t] { v4->remove_DownloadStarting(t); });

  // The engine's own error page is never left on screen: where it would be, an empty page is
  // (and it is replaced at once, below).
  Com<ICoreWebView2Settings> impostazioni;
  if (SUCCEEDED(v->get_Settings(&impostazioni)) && impostazioni) impostazioni->put_IsBuiltInErrorPageEnabled(FALSE);

  // The window shows at the first completed navigation, whatever its outcome. A top-level load
  // that failed (not one cancelled here) is the core's to report; the document it replaced is
  // gone by then, so the startup page comes back in its place.
  auto completata = gestore<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
        BOOL riuscita = TRUE;
        COREWEBVIEW2_WEB_ERROR_STATUS errore{};
        UINT64 id = 0;
        if (a && SUCCEEDED(a->get_IsSuccess(&riuscita)) && !riuscita && SUCCEEDED(a->get_WebErrorStatus(&errore)) &&
            errore != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED && SUCCEEDED(a->get_NavigationId(&id)) &&
            id == navigazione_id_ && !navigazione_indirizzo_.empty()) {
          legami_.nucleo->caricamento_fallito(navigazione_indirizzo_);
          riporta_pagina_iniziale();
        }
        if (!mostrata_) {
          mostrata_ = true;
          if (legami_.mostra) legami_.mostra();
        }
        return S_OK;
      });
  if (FAILED(v->add_NavigationCompleted(completata.Get(), &t))) return fallito("gestore dei caricamenti");
  registrazioni_.aggiungi([v = vista_, t] { v->remove_NavigationCompleted(t); });

  // Every new top-level document, before anything of it runs: also one that no decision saw at
  // its start (about:blank put in place by whoever navigated the window, which the engine may
  // load without NavigationStarting, or before its answer counts).
  auto documento = gestore<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* a) {
        su_documento(a);
        return S_OK;
      });
  if (FAILED(v->add_ContentLoading(documento.Get(), &t))) return fallito("gestore dei documenti");
  registrazioni_.aggiungi([v = vista_, t] { v->remove_ContentLoading(t); });

  auto crollo = gestore<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
        su_crollo(a);
        return S_OK;
      });
  if (FAILED(v->add_ProcessFailed(crollo.Get(), &t))) return fallito("gestore dei processi");
  registrazioni_.aggiungi([v = vista_, t] { v->remove_ProcessFailed(t); });

  // The page's side of model bytes answers here (a deposit written into its shared buffer).
  auto messaggio = gestore<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
        su_messaggio(a);
        return S_OK;
      });
  if (FAILED(v->add_WebMessageReceived(messaggio.Get(), &t))) return fallito("gestore dei messaggi");
  registrazioni_.aggiungi([v = vista_, t] { v->remove_WebMessageReceived(t); });

  aggiungi_script(0);
  return {};
}

// The invocation function first, then the start-up script, each once the engine has taken the
// one before; the startup page is loaded only when both are in place, so that no document of
// the shell runs without them.
void MotoreWebView2::aggiungi_script(std::size_t indice) {
  const std::string* testi[] = {&script_.invocazione, &script_.avvio};
  if (indice == std::size(testi)) {
    if (!script_.indirizzo_iniziale.empty()) vista_->Navigate(largo(script_.indirizzo_iniziale).c_str());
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
        if (FAILED(esito)) {
          if (!mostrata_ && legami_.mostra) legami_.mostra();
          mostrata_ = true;
          return S_OK;
        }
        aggiungi_script(indice + 1);
        return S_OK;
      });
  vista_->AddScriptToExecuteOnDocumentCreated(testo.c_str(), fatto.Get());
}

// Unlike the Linux engine, this one has replaced the window's document by the time a load fails.
// The startup page comes back, told that the viewer did not load (it then shows its absent view
// and starts no attempt by itself, so that a viewer that keeps failing is never tried in a loop).
// A failure of the startup page itself is left as it is, for the same reason.
void MotoreWebView2::riporta_pagina_iniziale() {
  const auto& iniziale = script_.indirizzo_iniziale;
  if (iniziale.empty() || autorita_di(navigazione_indirizzo_) == autorita_di(iniziale)) return;
  auto indirizzo = iniziale.substr(0, iniziale.find('#'));
  indirizzo += FRAMMENTO_NON_CARICATO;
  vista_->Navigate(largo(indirizzo).c_str());
}

void MotoreWebView2::su_navigazione(ICoreWebView2NavigationStartingEventArgs* a, Nucleo::Cornice cornice) {
  StringaMotore uri;
  BOOL gesto = FALSE;
  a->get_IsUserInitiated(&gesto);
  if (FAILED(a->get_Uri(uri.uscita()))) {
    a->put_Cancel(TRUE);
    return;
  }
  std::string indirizzo = stretto(uri.testo());
  if (!legami_.nucleo->navigazione(indirizzo, cornice, gesto != FALSE)) {
    a->put_Cancel(TRUE);
    return;
  }
  if (cornice != Nucleo::Cornice::Principale) return;
  // The top document goes, and the deposits it held with it.
  scritture_mancate("documento non disponibile");
  UINT64 id = 0;
  if (SUCCEEDED(a->get_NavigationId(&id))) {
    navigazione_id_ = id;
    navigazione_indirizzo_ = std::move(indirizzo);
  }
}

// A top-level document has replaced the previous one. The core decides it as the Linux engine's
// committed loads are decided; a refused one gives way to the previous document or, without one,
// to the startup page. The engine's page for a failed load is left to that load's end
// (NavigationCompleted), which brings the startup page back.
void MotoreWebView2::su_documento(ICoreWebView2ContentLoadingEventArgs* a) {
  // The document that held the deposits is gone, whether or not its going was announced.
  scritture_mancate("documento non disponibile");
  BOOL pagina_errore = FALSE;
  if (a && SUCCEEDED(a->get_IsErrorPage(&pagina_errore)) && pagina_errore) return;
  StringaMotore fonte;
  if (SUCCEEDED(vista_->get_Source(fonte.uscita())) && legami_.nucleo->documento_insediato(stretto(fonte.testo())))
    return;
  vista_->Stop();
  BOOL indietro = FALSE;
  if (SUCCEEDED(vista_->get_CanGoBack(&indietro)) && indietro)
    vista_->GoBack();
  else if (!script_.indirizzo_iniziale.empty())
    vista_->Navigate(largo(script_.indirizzo_iniziale).c_str());
}

// A page's process that ended or hangs is replaced by loading the document again, so that the
// window never stays blank; a lost browser process takes the controller with it, and the owner
// makes the engine anew. Other processes (GPU, utilities) the engine restarts by itself.
void MotoreWebView2::su_crollo(ICoreWebView2ProcessFailedEventArgs* a) {
  COREWEBVIEW2_PROCESS_FAILED_KIND tipo{};
  if (FAILED(a->get_ProcessFailedKind(&tipo))) return;
  switch (tipo) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      if (legami_.motore_perso) legami_.posta(legami_.motore_perso);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      scritture_mancate("processo della pagina terminato");
      vista_->Reload();
      break;
    default:
      break;
  }
  if (!mostrata_) {
    mostrata_ = true;
    if (legami_.mostra) legami_.mostra();
  }
}

HRESULT MotoreWebView2::su_risorsa(ICoreWebView2WebResourceRequestedEventArgs* a) {
  Com<ICoreWebView2WebResourceRequest> richiesta;
  if (FAILED(a->get_Request(&richiesta))) return S_OK;
  StringaMotore uri_m, metodo_m;
  richiesta->get_Uri(uri_m.uscita());
  richiesta->get_Method(metodo_m.uscita());
  const std::string uri = stretto(uri_m.testo());
  const std::string schema = caratteri::minuscolo(std::string_view(uri).substr(0, uri.find(':')));
  const std::string autorita = autorita_di(uri);

  if (schema == "https" && autorita == stretto(HOST_RISORSE)) {
    // Only the asset host's own files; nothing is read from the page's request.
    std::optional<Risposta> r;
    if (!metodo_m.testo().empty() && (metodo_m.testo() == L"GET" || metodo_m.testo() == L"HEAD"))
      r = legami_.nucleo->risorsa(percorso_di(uri));
    if (!r) r = Risposta{404, "text/plain", {}, {}};
    finisci(ambiente_.Get(), a, nullptr, *r);
    return S_OK;
  }
  if (schema != protocollo::SCHEMA_COMANDI || autorita != protocollo::HOST_SCHEMI) return S_OK;  // not ours: the engine goes on

  Chiamata c;
  const std::string percorso = percorso_di(uri);
  c.comando = percorso.starts_with('/') ? percorso.substr(1) : percorso;
  c.etichetta_finestra = legami_.etichetta;
  c.metodo = metodo_m.testo().empty() ? "GET" : stretto(metodo_m.testo());
  Com<ICoreWebView2HttpRequestHeaders> intestazioni;
  Com<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (SUCCEEDED(richiesta->get_Headers(&intestazioni)) && intestazioni &&
      SUCCEEDED(intestazioni->GetIterator(&it)) && it) {
    BOOL ancora = FALSE;
    while (SUCCEEDED(it->get_HasCurrentHeader(&ancora)) && ancora) {
      StringaMotore nome, valore;
      if (SUCCEEDED(it->GetCurrentHeader(nome.uscita(), valore.uscita())))
        c.intestazioni.emplace_back(caratteri::minuscolo(stretto(nome.testo())), stretto(valore.testo()));
      BOOL dopo = FALSE;
      if (FAILED(it->MoveNext(&dopo)) || !dopo) break;
    }
  }
  for (const auto& [nome, valore] : c.intestazioni)
    if (nome == "origin") c.origine = valore;

  auto stato = std::make_shared<RichiestaWebView2::Stato>();
  stato->ambiente = ambiente_;
  stato->args = a;
  if (FAILED(a->GetDeferral(&stato->differimento))) return S_OK;
  richiesta->get_Content(&stato->corpo);
  legami_.nucleo->comando(std::make_shared<RichiestaWebView2>(std::move(stato), std::move(c), legami_.posta));
  return S_OK;
}

void MotoreWebView2::ridimensiona(const RECT& area) {
  if (controllore_) controllore_->put_Bounds(area);
}

void MotoreWebView2::fuoco() {
  if (controllore_) controllore_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

std::expected<void, std::string> MotoreWebView2::naviga(const std::string& indirizzo) {
  if (!vista_) return std::unexpected("finestra chiusa");
  if (FAILED(vista_->Navigate(largo(indirizzo).c_str()))) return std::unexpected("navigazione non avviata");
  return {};
}

void MotoreWebView2::valuta_script(const std::string& script) {
  if (!vista_) return;
  auto fatto = gestore<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler>(
      [](HRESULT, LPCWSTR) { return S_OK; });
  vista_->ExecuteScript(largo(script).c_str(), fatto.Get());
}

struct MotoreWebView2::Scrittura {
  Com<ICoreWebView2SharedBuffer> buffer;  // released on the UI thread
  BYTE* dati = nullptr;
  std::uint64_t byte = 0;
  sistema::FileAperto file;
  std::function<void(std::expected<void, std::string>)> poi;
};

bool MotoreWebView2::documento_del_visore() const {
  if (!vista_ || legami_.origine_visore.empty()) return false;
  StringaMotore fonte;
  if (FAILED(vista_->get_Source(fonte.uscita()))) return false;
  return origine_di(stretto(fonte.testo())) == caratteri::minuscolo(legami_.origine_visore);
}

void MotoreWebView2::avvisa(const std::wstring& json) {
  if (vista_) vista_->PostWebMessageAsJson(json.c_str());
}

void MotoreWebView2::scritture_mancate(const std::string& perche) {
  auto scritture = std::move(scritture_);
  scritture_.clear();
  for (auto& [id, s] : scritture) std::exchange(s->poi, nullptr)(std::unexpected(perche));
}

// The page's side answers a deposit at once when it gets the buffer; no answer by now means it
// never will (its script is stuck, or the buffer never reached it). The shared memory goes here
// at once; the page's mapping, if it has one, stays valid until it lets it go.
void MotoreWebView2::scrittura_scaduta(const std::string& id, const std::weak_ptr<Scrittura>& attesa) {
  const auto it = scritture_.find(id);
  if (it == scritture_.end() || it->second != attesa.lock()) return;
  auto s = std::move(it->second);
  scritture_.erase(it);
  s->dati = nullptr;
  s->buffer->Close();
  std::exchange(s->poi, nullptr)(std::unexpected(std::string("nessuna risposta")));
}

// The engine opens the path itself when the page reads the File: it gets a read-only handle of
// that one file, and only while the path still names the core's open file, unchanged. The page's
// side keeps it under the id for one claim within a minute.
bool MotoreWebView2::porgi_file(const std::string& id, const std::filesystem::path& percorso,
                                std::shared_ptr<const sistema::FileAperto> file, std::function<void()> preso) {
  if (!ambiente14_ || !vista23_ || !id_valido(id) || !documento_del_visore()) return false;
  if (file) {
    const auto aperto = identita(*file);
    if (!aperto || aperto != identita(percorso)) return false;
  }
  Com<ICoreWebView2FileSystemHandle> maniglia;
  if (FAILED(ambiente14_->CreateWebFileSystemFileHandle(percorso.c_str(), COREWEBVIEW2_FILE_SYSTEM_HANDLE_PERMISSION_READ_ONLY,
                                                        &maniglia)) ||
      !maniglia)
    return false;
  Com<ICoreWebView2ObjectCollection> oggetti;
  IUnknown* elementi[] = {maniglia.Get()};
  if (FAILED(ambiente14_->CreateObjectCollection(1, elementi, &oggetti)) || !oggetti) return false;
  if (FAILED(vista23_->PostWebMessageAsJsonWithAdditionalObjects(avviso(protocollo::MESSAGGIO_CONSEGNA, id).c_str(),
                                                                  oggetti.Get())))
    return false;
  if (preso) legami_.posta(std::move(preso));
  return true;
}

// The file is read into a shared buffer off the UI thread, then posted read-only to the top
// document under the id; the page's side answers the invocation function's claim with it.
bool MotoreWebView2::porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                      std::function<void(bool)> letto) {
  if (!memoria_pagina() || !id_valido(id) || !documento_del_visore() || byte == 0 ||
      byte > protocollo::CONTENUTO_MAX_BYTE)
    return false;
  struct Lettura {
    Com<ICoreWebView2SharedBuffer> buffer;  // released on the UI thread
    BYTE* dati = nullptr;
    std::uint64_t byte = 0;
    sistema::FileAperto file;
    std::expected<void, std::string> esito;
  };
  auto l = std::make_shared<Lettura>();
  l->byte = byte;
  l->file = duplica(file);
  if (!l->file || FAILED(ambiente12_->CreateSharedBuffer(byte, &l->buffer)) || !l->buffer ||
      FAILED(l->buffer->get_Buffer(&l->dati)) || !l->dati)
    return false;
  auto fine = [this, vivo = std::weak_ptr<bool>(vivo_), id, letto = std::move(letto)](std::shared_ptr<Lettura> l) {
    auto v = vivo.lock();
    if (!v || !*v) return letto(false);
    const bool riuscita = l->esito.has_value() && documento_del_visore() &&
                          SUCCEEDED(vista17_->PostSharedBufferToScript(
                              l->buffer.Get(), COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY,
                              avviso(protocollo::MESSAGGIO_LETTURA, id).c_str()));
    if (!riuscita && documento_del_visore()) avvisa(avviso(protocollo::MESSAGGIO_MANCATA, id));
    letto(riuscita);
  };
  auto posta = legami_.posta;
  auto lavoro = [l = std::move(l), posta, fine = std::move(fine)]() mutable {
    l->esito = leggi_esatti(l->file.get(), l->dati, l->byte);
    l->file = sistema::FileAperto{};
    posta([l = std::move(l), fine = std::move(fine)] { fine(l); });
  };
  if (legami_.in_disparte) legami_.in_disparte(std::move(lavoro));
  else lavoro();
  return true;
}

void MotoreWebView2::lascia_deposito(const std::string& id) {
  if (id_valido(id) && documento_del_visore()) avvisa(avviso(protocollo::MESSAGGIO_SCARTA, id));
}

// A shared buffer of the deposit's size goes to the top document, which copies its deposit into
// it and answers (su_messaggio); the buffer is then written into the file off the UI thread.
void MotoreWebView2::scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                       std::function<void(std::expected<void, std::string>)> poi) {
  if (!memoria_pagina()) return poi(std::unexpected("trasferimento non disponibile"));
  if (!id_valido(id) || !documento_del_visore()) return poi(std::unexpected("documento non disponibile"));
  if (scritture_.contains(id)) return poi(std::unexpected("deposito già in scrittura"));
  auto s = std::make_shared<Scrittura>();
  s->byte = byte;
  s->file = duplica(file);
  if (!s->file) return poi(std::unexpected("file non aperto"));
  if (byte == 0) {  // nothing to write; the deposit goes
    avvisa(avviso(protocollo::MESSAGGIO_SCARTA, id));
    return poi({});
  }
  if (FAILED(ambiente12_->CreateSharedBuffer(byte, &s->buffer)) || !s->buffer || FAILED(s->buffer->get_Buffer(&s->dati)) ||
      !s->dati)
    return poi(std::unexpected("memoria insufficiente"));
  if (FAILED(vista17_->PostSharedBufferToScript(s->buffer.Get(), COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_WRITE,
                                                avviso(protocollo::MESSAGGIO_DEPOSITO, id).c_str())))
    return poi(std::unexpected("documento non disponibile"));
  s->poi = std::move(poi);
  if (legami_.dopo)
    legami_.dopo(legami_.attesa_deposito, [this, vivo = std::weak_ptr<bool>(vivo_), id, attesa = std::weak_ptr(s)] {
      if (auto v = vivo.lock(); v && *v) scrittura_scaduta(id, attesa);
    });
  scritture_.emplace(id, std::move(s));
}

void MotoreWebView2::su_messaggio(ICoreWebView2WebMessageReceivedEventArgs* a) {
  StringaMotore fonte, json;
  if (!a || FAILED(a->get_Source(fonte.uscita())) ||
      origine_di(stretto(fonte.testo())) != caratteri::minuscolo(legami_.origine_visore) ||
      FAILED(a->get_WebMessageAsJson(json.uscita())))
    return;
  const auto m = nlohmann::json::parse(stretto(json.testo()), nullptr, false);
  if (!m.is_object()) return;
  const auto campo = [&](std::string_view nome) -> std::optional<std::string> {
    const auto it = m.find(std::string(nome));
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // Only the invocation function's own answer, signed with the run's secret.
  const auto id = campo(protocollo::MESSAGGIO_DEPOSITO), esito = campo(protocollo::MESSAGGIO_ESITO),
             firma = campo(protocollo::MESSAGGIO_FIRMA);
  if (!id || !esito || !firma || legami_.segreto.empty() || *firma != legami_.segreto) return;
  const auto it = scritture_.find(*id);
  if (it == scritture_.end()) return;
  auto s = std::move(it->second);
  scritture_.erase(it);
  if (!esito->empty()) {
    // The page's own words never reach the core: only the two outcomes its side knows.
    const std::string perche =
        *esito == protocollo::ERRORE_DEPOSITO_SCONOSCIUTO || *esito == protocollo::ERRORE_DEPOSITO_CAMBIATO
            ? *esito
            : "deposito non scritto";
    return std::exchange(s->poi, nullptr)(std::unexpected(perche));
  }
  auto posta = legami_.posta;
  auto lavoro = [s = std::move(s), posta]() mutable {
    auto esito = scrivi_tutti(s->file.get(), s->dati, s->byte);
    s->file = sistema::FileAperto{};
    posta([s = std::move(s), esito = std::move(esito)]() mutable {
      auto poi = std::exchange(s->poi, nullptr);
      s.reset();
      poi(std::move(esito));
    });
  };
  if (legami_.in_disparte) legami_.in_disparte(std::move(lavoro));
  else lavoro();
}

}  // namespace tarno::piattaforma::webview2
