// The asset scheme and the command channel's requests: reading a request's body, answering it on
// the UI thread, turning the engine's facts about a request into a `Chiamata`.
#include "richieste.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "corpo.hpp"
#include "gobject.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/shell/richiesta.hpp"
#include "thread_ui.hpp"

namespace tarno::piattaforma::gtk {

namespace {

// Request bodies larger than this are refused before they are held in memory.
constexpr std::size_t CORPO_MAX = piattaforma::CORPO_MAX;

// UI thread.
void finisci(WebKitURISchemeRequest* richiesta, Risposta r) {
  auto* dati = new std::vector<std::uint8_t>(std::move(r.corpo));
  Byte byte(g_bytes_new_with_free_func(
      dati->data(), dati->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, dati));
  auto lunghezza = static_cast<gint64>(g_bytes_get_size(byte.get()));
  auto flusso = Rif<GInputStream>::prendi(g_memory_input_stream_new_from_bytes(byte.get()));
  auto risposta =
      Rif<WebKitURISchemeResponse>::prendi(webkit_uri_scheme_response_new(flusso.get(), lunghezza));
  webkit_uri_scheme_response_set_status(risposta.get(), static_cast<guint>(r.stato), nullptr);
  if (!r.tipo.empty()) webkit_uri_scheme_response_set_content_type(risposta.get(), r.tipo.c_str());
  SoupMessageHeaders* intestazioni = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The engine takes the media type from these headers once they are given.
  if (!r.tipo.empty()) soup_message_headers_replace(intestazioni, "Content-Type", r.tipo.c_str());
  for (const auto& [nome, valore] : r.intestazioni)
    soup_message_headers_append(intestazioni, nome.c_str(), valore.c_str());
  webkit_uri_scheme_response_set_http_headers(risposta.get(), intestazioni);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(richiesta, risposta.get());
}

// One command-channel request. Answered exactly once; dropping it unanswered answers 500.
class RichiestaGtk final : public RichiestaComando {
 public:
  RichiestaGtk(WebKitURISchemeRequest* r, Chiamata c)
      : richiesta_(condividi_per_il_thread_ui(r)), chiamata_(std::move(c)) {}
  ~RichiestaGtk() override {
    if (!risposto_.exchange(true)) posta([r = richiesta_] { finisci(r.get(), shell::risposta_mancata()); });
  }
  const Chiamata& chiamata() const override { return chiamata_; }

  void leggi_corpo(
      std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi) override {
    solo_thread_ui();
    GInputStream* flusso = webkit_uri_scheme_request_get_http_body(richiesta_.get());
    if (!flusso) {
      poi(std::vector<std::uint8_t>{});
      return;
    }
    auto* lettura = new Lettura{Rif<GInputStream>::prendi(flusso), {}, 0, 0, std::move(poi), {}};
    for (const auto& [nome, valore] : chiamata_.intestazioni)
      if (nome == "content-length" || nome == protocollo::INTESTAZIONE_BYTE) lettura->previsti = CrescitaCorpo::annunciati(valore);
    // Read, and its buffer grown, on a thread of GIO's pool (where GIO's own asynchronous read of
    // the engine's stream runs too): a body of hundreds of MiB is copied and its buffer moved and
    // freed there, never on the UI thread. The task's end, and `poi`, come back to the UI thread.
    // The stream is not the task's source object: the task's last reference may go on the pool's
    // thread, and the engine's stream is released on the UI thread only (in `letto`).
    auto compito = Rif<GTask>::prendi(g_task_new(nullptr, nullptr, &RichiestaGtk::letto, nullptr));
    g_task_set_task_data(compito.get(), lettura, [](gpointer p) { delete static_cast<Lettura*>(p); });
    g_task_run_in_thread(compito.get(), &RichiestaGtk::leggi_tutto);
  }

  void rispondi(Risposta risposta) override {
    if (risposto_.exchange(true)) return;
    posta([r = richiesta_, risposta = std::move(risposta)]() mutable {
      finisci(r.get(), std::move(risposta));
    });
  }

 private:
  // One body being read: filled on the task's thread, handed to `poi` on the UI thread.
  struct Lettura {
    Rif<GInputStream> flusso;  // released by `letto` on the UI thread; read on the task's thread
    std::vector<std::uint8_t> dati;
    std::size_t letti;
    std::size_t previsti;  // announced by the page: a hint, never trusted beyond what arrived
    std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi;
    std::optional<std::string> errore;
  };

  // A thread of GIO's pool: reads the task's stream to its end into its Lettura.
  static void leggi_tutto(GTask* compito, gpointer, gpointer dati, GCancellable*) {
    auto* l = static_cast<Lettura*>(dati);
    auto* flusso = l->flusso.get();
    try {
      l->dati.resize(CrescitaCorpo::iniziale(l->previsti, CORPO_MAX));
      for (;;) {
        if (l->letti == l->dati.size()) {
          if (l->dati.size() > CORPO_MAX) {
            l->errore = "corpo troppo grande";
            break;
          }
          l->dati.resize(CrescitaCorpo::successiva(l->letti, l->previsti, CORPO_MAX));
        }
        Errore errore;
        const gssize n = g_input_stream_read(flusso, l->dati.data() + l->letti, l->dati.size() - l->letti,
                                             nullptr, errore.uscita());
        if (n < 0) {
          l->errore = errore.messaggio("lettura non riuscita");
          break;
        }
        if (n == 0) {
          l->dati.resize(l->letti);
          break;
        }
        l->letti += static_cast<std::size_t>(n);
      }
    } catch (const std::bad_alloc&) {
      l->errore = "memoria insufficiente";
    }
    if (l->errore) std::vector<std::uint8_t>().swap(l->dati);  // freed here, not on the UI thread
    g_task_return_boolean(compito, TRUE);
  }

  // UI thread: the task has ended.
  static void letto(GObject*, GAsyncResult* esito, gpointer) {
    auto* l = static_cast<Lettura*>(g_task_get_task_data(G_TASK(esito)));
    l->flusso = {};
    auto poi = std::move(l->poi);
    if (l->errore)
      poi(std::unexpected(*l->errore));
    else
      poi(std::move(l->dati));
  }

  // Released on the UI thread: an asynchronous command's worker may drop the last RichiestaGtk.
  std::shared_ptr<WebKitURISchemeRequest> richiesta_;
  Chiamata chiamata_;
  std::atomic<bool> risposto_{false};
};

}  // namespace

void Schemi::su_risorsa(WebKitURISchemeRequest* richiesta, gpointer p) {
  auto* self = static_cast<Schemi*>(p);
  Uri uri(g_uri_parse(webkit_uri_scheme_request_get_uri(richiesta), G_URI_FLAGS_NONE, nullptr));
  std::optional<Risposta> risposta;
  if (uri && g_uri_get_host(uri.get()) && g_uri_get_host(uri.get()) == protocollo::HOST_SCHEMI)
    risposta = self->nucleo_.risorsa(g_uri_get_path(uri.get()));
  if (!risposta) {
    Errore errore;
    g_set_error_literal(errore.uscita(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "risorsa assente");
    webkit_uri_scheme_request_finish_error(richiesta, errore.get());
    return;
  }
  finisci(richiesta, std::move(*risposta));
}

void Schemi::su_comando(WebKitURISchemeRequest* richiesta, gpointer p) {
  auto* self = static_cast<Schemi*>(p);
  Intestazioni intestazioni;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(richiesta)) {
    soup_message_headers_foreach(
        h,
        [](const char* nome, const char* valore, gpointer dati) {
          static_cast<Intestazioni*>(dati)->emplace_back(nome, valore);
        },
        &intestazioni);
  }
  const gchar* metodo = webkit_uri_scheme_request_get_http_method(richiesta);
  const gchar* uri = webkit_uri_scheme_request_get_uri(richiesta);
  Chiamata c = shell::chiamata_di(uri ? uri : "",
                                  self->etichetta_di_(webkit_uri_scheme_request_get_web_view(richiesta)),
                                  metodo ? metodo : "", std::move(intestazioni));
  self->nucleo_.comando(std::make_shared<RichiestaGtk>(richiesta, std::move(c)));
}

void Schemi::registra(WebKitWebContext* contesto) {
  WebKitSecurityManager* sicurezza = webkit_web_context_get_security_manager(contesto);
  // Both names are literals of the protocol header: NUL-terminated.
  const char* risorse = protocollo::SCHEMA_RISORSE.data();
  const char* comandi = protocollo::SCHEMA_COMANDI.data();
  webkit_security_manager_register_uri_scheme_as_secure(sicurezza, risorse);
  webkit_security_manager_register_uri_scheme_as_secure(sicurezza, comandi);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sicurezza, comandi);
  webkit_web_context_register_uri_scheme(contesto, risorse, &Schemi::su_risorsa, this, nullptr);
  webkit_web_context_register_uri_scheme(contesto, comandi, &Schemi::su_comando, this, nullptr);
  if (!imp_.ca_prova.empty()) {
    Errore errore;
    auto certificato = Rif<GTlsCertificate>::prendi(
        g_tls_certificate_new_from_file(imp_.ca_prova.c_str(), errore.uscita()));
    if (certificato)
      webkit_web_context_allow_tls_certificate_for_host(contesto, certificato.get(),
                                                        imp_.host_visore.c_str());
    else
      g_printerr("certificato di prova non caricato: %s\n", errore.messaggio("?").c_str());
  }
}

}  // namespace tarno::piattaforma::gtk
