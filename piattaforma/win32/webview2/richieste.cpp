// The asset host and the command channel's requests: reading a request's body in steps on the UI
// thread, answering it there, the engine's facts about a request handed to the core's rules.
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "motore.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/shell/richiesta.hpp"
#include "tarno/url/url.hpp"

namespace tarno::piattaforma::webview2 {
namespace {

using sistema::largo;
using sistema::stretto;

// The body of an answer as a stream the engine reads. SHCreateMemStream takes at most 4 GiB and
// copies; the answers the channel gives stay below the body limit.
Com<IStream> flusso_di(const std::vector<std::uint8_t>& corpo) {
  return Com<IStream>::adotta(
      ::SHCreateMemStream(corpo.empty() ? nullptr : corpo.data(), static_cast<UINT>(corpo.size())));
}

std::wstring intestazioni_di(const Risposta& r) {
  std::wstring testo;
  if (!r.tipo.empty()) testo += L"Content-Type: " + largo(r.tipo) + L"\r\n";
  for (const auto& [nome, valore] : r.intestazioni) testo += largo(nome) + L": " + largo(valore) + L"\r\n";
  return testo;
}

// UI thread. Answers the request of `args` with `r` and ends its deferral. An answer the engine
// would not take leaves the request to the engine's own failure (logged).
void finisci(ICoreWebView2Environment* ambiente, ICoreWebView2WebResourceRequestedEventArgs* args,
             ICoreWebView2Deferral* differimento, const Risposta& r) {
  Com<ICoreWebView2WebResourceResponse> risposta;
  auto flusso = flusso_di(r.corpo);
  const std::wstring intestazioni = intestazioni_di(r);
  if (!flusso)
    annota(E_OUTOFMEMORY, "motore web: corpo di una risposta");
  else if (SUCCEEDED(annota(ambiente->CreateWebResourceResponse(flusso.get(), r.stato, L"", intestazioni.c_str(),
                                                                  risposta.uscita()),
                            "motore web: risposta a una richiesta")))
    annota(args->put_Response(risposta.get()), "motore web: risposta consegnata");
  if (differimento) annota(differimento->Complete(), "motore web: fine di una richiesta");
}

// One command-channel request over the engine's event. Answered exactly once; dropping it
// unanswered answers as the core says (shell::risposta_mancata). Its COM objects are touched
// and released on the UI thread only.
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
    if (!risposto_.exchange(true)) consegna(shell::risposta_mancata());
    else if (stato_) posta_([s = std::move(stato_)] {});  // released on the UI thread
  }
  const Chiamata& chiamata() const override { return chiamata_; }

  void leggi_corpo(std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi) override {
    if (!stato_->corpo) return poi(std::vector<std::uint8_t>{});
    auto lettura = std::make_shared<Lettura>(Lettura{stato_->corpo, {}, std::move(poi), posta_});
    STATSTG info{};
    if (SUCCEEDED(annota(stato_->corpo->Stat(&info, STATFLAG_NONAME), "motore web: misura di un corpo"))) {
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
      flusso.reset();
      auto f = std::move(poi);
      f(std::move(esito));
    }
    static std::string non_letto(HRESULT hr) { return "lettura non riuscita (" + esadecimale(hr) + ")"; }
    static void passo(std::shared_ptr<Lettura> l) {
      try {
        const std::size_t prima = l->dati.size();
        if (prima > 0 && prima == l->dati.capacity()) {
          // Every announced byte is here: the stream should end now.
          std::uint8_t sonda = 0;
          ULONG letti = 0;
          const HRESULT hr = l->flusso->Read(&sonda, 1, &letti);
          if (FAILED(hr)) return l->fine(std::unexpected(non_letto(hr)));
          if (letti == 0) return l->fine(std::move(l->dati));
          l->dati.push_back(sonda);  // longer than announced: it grows from here
        } else {
          const std::size_t spazio = l->dati.capacity() - prima;
          const std::size_t quanti = spazio > 0 ? std::min(spazio, PASSO_LETTURA) : PASSO_LETTURA;
          l->dati.resize(prima + quanti);
          ULONG letti = 0;
          const HRESULT hr = l->flusso->Read(l->dati.data() + prima, static_cast<ULONG>(quanti), &letti);
          l->dati.resize(prima + letti);
          if (FAILED(hr)) return l->fine(std::unexpected(non_letto(hr)));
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
      if (s) finisci(s->ambiente.get(), s->args.get(), s->differimento.get(), r);
    });
  }

  std::shared_ptr<Stato> stato_;
  Chiamata chiamata_;
  std::function<void(std::function<void()>)> posta_;
  std::atomic<bool> risposto_{false};
};

// The request's headers as the engine lists them.
Intestazioni intestazioni_di(ICoreWebView2WebResourceRequest* richiesta) {
  Intestazioni elenco;
  Com<ICoreWebView2HttpRequestHeaders> intestazioni;
  Com<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (FAILED(annota(richiesta->get_Headers(intestazioni.uscita()), "motore web: intestazioni di una richiesta")) ||
      !intestazioni || FAILED(annota(intestazioni->GetIterator(it.uscita()), "motore web: intestazioni di una richiesta")) ||
      !it)
    return elenco;
  BOOL ancora = FALSE;
  while (SUCCEEDED(it->get_HasCurrentHeader(&ancora)) && ancora) {
    sistema::MemoriaCom<wchar_t> nome, valore;
    if (SUCCEEDED(it->GetCurrentHeader(nome.uscita(), valore.uscita())))
      elenco.emplace_back(stretto(nome.get() ? nome.get() : L""), stretto(valore.get() ? valore.get() : L""));
    BOOL dopo = FALSE;
    if (FAILED(it->MoveNext(&dopo)) || !dopo) break;
  }
  return elenco;
}

}  // namespace

void MotoreWebView2::su_risorsa(ICoreWebView2WebResourceRequestedEventArgs* a) {
  Com<ICoreWebView2WebResourceRequest> richiesta;
  if (FAILED(annota(a->get_Request(richiesta.uscita()), "motore web: richiesta")) || !richiesta) return;
  const std::string uri = testo_di(richiesta.get(), &ICoreWebView2WebResourceRequest::get_Uri).value_or("");
  const std::string metodo = testo_di(richiesta.get(), &ICoreWebView2WebResourceRequest::get_Method).value_or("");
  const auto indirizzo = url::analizza(uri);
  if (!indirizzo) return;  // not ours: the engine goes on

  if (indirizzo->origine() == protocollo::ORIGINE_RISORSE_HTTPS) {
    // Only the asset host's own files; nothing is read from the page's request.
    std::optional<Risposta> r;
    if (metodo == "GET" || metodo == "HEAD") r = legami_.nucleo->risorsa(indirizzo->pathname());
    if (!r) r = Risposta{404, "text/plain", {}, {}};
    finisci(ambiente_.get(), a, nullptr, *r);
    return;
  }
  if (indirizzo->scheme() != protocollo::SCHEMA_COMANDI || indirizzo->host() != protocollo::HOST_SCHEMI ||
      indirizzo->port() || !indirizzo->username().empty() || !indirizzo->password().empty())
    return;  // not ours: the engine goes on
  Chiamata c = shell::chiamata_di(uri, legami_.etichetta, metodo, intestazioni_di(richiesta.get()));

  auto stato = std::make_shared<RichiestaWebView2::Stato>();
  stato->ambiente = ambiente_;
  stato->args = Com<ICoreWebView2WebResourceRequestedEventArgs>::condividi(a);
  if (FAILED(annota(a->GetDeferral(stato->differimento.uscita()), "motore web: differimento di una richiesta")))
    return;
  annota(richiesta->get_Content(stato->corpo.uscita()), "motore web: corpo di una richiesta");
  legami_.nucleo->comando(std::make_shared<RichiestaWebView2>(std::move(stato), std::move(c), legami_.posta));
}

}  // namespace tarno::piattaforma::webview2
