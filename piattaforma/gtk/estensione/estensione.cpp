// The shell's extension in the page's web process: model bytes between the shell's files and the
// top document's memory without crossing a process boundary. WebKit loads it from the folder the
// shell names; everything here runs on the web process's main thread, except the reads, which
// run on GLib's worker threads and touch nothing but their own buffer and descriptor.
//
// Who may use it: the top document of the page, and only while its origin is exactly the viewer's
// (given by the shell at initialisation). Its three functions are offered in that document's main
// world through one global that the shell's invocation script takes and deletes before any of the
// page's own scripts runs; frames, other origins and workers never get them. Every call and every
// message checks again that the document is still the one the functions were made for.
//
// Reading (LEGGI): the shell opened the file and sends the descriptor; the extension makes a new
// ArrayBuffer of the given size, reads exactly that many bytes into it on a worker thread (with
// pread, never a mapping, so a file cut short under the reader is an error and not a fault) and
// then hands it to the invocation function that waits under the id (attendi), and tells the shell
// whether the bytes arrived whole.
// Writing (SCRIVI): the page deposited its ArrayBuffer (deposita) and named the deposit in its
// command; the shell opened the target and sends the descriptor; the extension writes the bytes
// on the main thread (so that the page can neither change nor detach them meanwhile), drops the
// deposit and replies. A deposit the shell's command answered without writing is dropped at the
// shell's word (LASCIA), and any deposit when the call that named it ended (lascia); none lapses
// on a clock. The web process opens nothing by name.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "../gobject.hpp"
#include "flussi.hpp"
#include "protocollo.hpp"
#include "tarno/sistema/descrittore.hpp"
#include "tarno/casuale/casuale.hpp"
#include "tarno/url/url.hpp"

namespace tarno::piattaforma::gtk {
namespace {

namespace p = protocollo;

// The largest file the shell hands to a page (the page protocol's ceiling).
constexpr std::uint64_t LETTURA_MAX = tarno::protocollo::CONTENUTO_MAX_BYTE;
constexpr const char* NON_LEGGIBILE = tarno::protocollo::ERRORE_NON_LEGGIBILE.data();

// The serialised origin of an address the engine reports, as the shell's other processes see it.
std::string origine_di(const char* indirizzo) { return indirizzo ? tarno::url::origine_di(indirizzo) : std::string(); }

void dopo(unsigned secondi, std::function<void()> fn) {
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, secondi,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// The one descriptor a message carries, or -1.
int descrittore(WebKitUserMessage* messaggio) {
  GUnixFDList* elenco = webkit_user_message_get_fd_list(messaggio);
  if (!elenco || g_unix_fd_list_get_length(elenco) != 1) return -1;
  return g_unix_fd_list_get(elenco, 0, nullptr);  // a duplicate of our own
}

// One top-level document of the viewer's origin: its main world and what is under way for it.
struct Documento {
  Rif<JSCContext> contesto;
  struct Arrivo {
    Rif<JSCValue> buffer;  // null: the read failed
  };
  struct Attesa {
    Rif<JSCValue> risolvi, rifiuta;
  };
  std::map<std::string, Arrivo> arrivi;            // read, not yet claimed
  std::map<std::string, Attesa> attese;            // claimed, not yet read
  std::map<std::string, Rif<JSCValue>> depositi;  // ArrayBuffer or typed array, not yet written

  void chiama(const Rif<JSCValue>& funzione, JSCValue* argomento) {
    Rif<JSCValue> esito = Rif<JSCValue>::prendi(jsc_value_function_call(funzione.get(), JSC_TYPE_VALUE, argomento, G_TYPE_NONE));
    jsc_context_clear_exception(contesto.get());
  }
  void rifiuta(const Attesa& a) {
    Rif<JSCValue> testo = Rif<JSCValue>::prendi(jsc_value_new_string(contesto.get(), NON_LEGGIBILE));
    chiama(a.rifiuta, testo.get());
  }
  void consegna(const Attesa& a, const Arrivo& arrivo) {
    if (arrivo.buffer) chiama(a.risolvi, arrivo.buffer.get());
    else rifiuta(a);
  }
};

class Pagina;

// Process-wide: the viewer's origin and the pages of this process.
struct Estensione {
  std::string origine;
  std::map<guint64, std::unique_ptr<Pagina>> pagine;
};

class Pagina {
 public:
  Pagina(Estensione& estensione, WebKitWebPage* pagina) : estensione_(estensione), pagina_(pagina) {
    messaggio_ = std::make_unique<Segnale>(
        pagina, g_signal_connect(pagina, "user-message-received", G_CALLBACK(&Pagina::su_messaggio), this));
    webkit_web_page_send_message_to_view(pagina, webkit_user_message_new(p::PRONTA, nullptr), nullptr, nullptr,
                                         nullptr);
  }

  // A new window object in a frame of this page, for the main world.
  void finestra_pulita(WebKitFrame* cornice) {
    if (!webkit_frame_is_main_frame(cornice)) return;  // frames get nothing
    documento_.reset();                                 // whatever was under way ends with the document
    if (origine_di(webkit_frame_get_uri(cornice)) != estensione_.origine) return;
    auto documento = std::make_shared<Documento>();
    documento->contesto = Rif<JSCContext>::prendi(
        webkit_frame_get_js_context_for_script_world(cornice, webkit_script_world_get_default()));
    if (!documento->contesto) return;
    JSCContext* ctx = documento->contesto.get();
    auto debole = [&] {
      return new std::weak_ptr<Documento>(documento);
    };
    auto libera = [](gpointer d) { delete static_cast<std::weak_ptr<Documento>*>(d); };
    Rif<JSCValue> attendi = Rif<JSCValue>::prendi(jsc_value_new_function(
        ctx, p::ATTENDI, G_CALLBACK(&Pagina::attendi), debole(), libera, G_TYPE_BOOLEAN, 3, G_TYPE_STRING,
        JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    Rif<JSCValue> deposita = Rif<JSCValue>::prendi(jsc_value_new_function(
        ctx, p::DEPOSITA, G_CALLBACK(&Pagina::deposita), debole(), libera, G_TYPE_STRING, 1, JSC_TYPE_VALUE));
    Rif<JSCValue> lascia = Rif<JSCValue>::prendi(jsc_value_new_function(
        ctx, p::LASCIA_DEPOSITO, G_CALLBACK(&Pagina::lascia_deposito), debole(), libera, G_TYPE_NONE, 1, G_TYPE_STRING));
    Rif<JSCValue> oggetto = Rif<JSCValue>::prendi(jsc_value_new_object(ctx, nullptr, nullptr));
    jsc_value_object_define_property_data(oggetto.get(), p::ATTENDI, JSC_VALUE_PROPERTY_ENUMERABLE, attendi.get());
    jsc_value_object_define_property_data(oggetto.get(), p::DEPOSITA, JSC_VALUE_PROPERTY_ENUMERABLE, deposita.get());
    jsc_value_object_define_property_data(oggetto.get(), p::LASCIA_DEPOSITO, JSC_VALUE_PROPERTY_ENUMERABLE,
                                          lascia.get());
    Rif<JSCValue> globale = Rif<JSCValue>::prendi(jsc_context_get_global_object(ctx));
    // Configurable, so that the invocation script can delete it once it holds it.
    jsc_value_object_define_property_data(globale.get(), p::NOME_GLOBALE, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          oggetto.get());
    documento_ = std::move(documento);
  }

 private:
  // The document the shell's messages are for: the top document, still of the viewer's origin.
  // The document is replaced at every new window object of the main frame, so the one held is
  // the page's current one.
  std::shared_ptr<Documento> documento_attuale() {
    if (!documento_ || origine_di(webkit_web_page_get_uri(pagina_)) != estensione_.origine) return nullptr;
    return documento_;
  }

  // The document a function of the page was called for, when the call comes from that same
  // document's own world and the document is still the current one.
  static std::shared_ptr<Documento> chiamante(gpointer dati) {
    auto documento = static_cast<std::weak_ptr<Documento>*>(dati)->lock();
    if (!documento || jsc_context_get_current() != documento->contesto.get()) return nullptr;
    return documento;
  }

  static gboolean su_messaggio(WebKitWebPage*, WebKitUserMessage* messaggio, gpointer dati) {
    auto* self = static_cast<Pagina*>(dati);
    const char* nome = webkit_user_message_get_name(messaggio);
    if (g_strcmp0(nome, p::LEGGI) == 0) {
      self->leggi(messaggio);
      return TRUE;
    }
    if (g_strcmp0(nome, p::SCRIVI) == 0) {
      self->scrivi(messaggio);
      return TRUE;
    }
    if (g_strcmp0(nome, p::LASCIA) == 0) {
      self->lascia(messaggio);
      return TRUE;
    }
    return FALSE;
  }

  struct Lettura {
    sistema::Descrittore fd;
    Rif<JSCValue> buffer;  // main thread only; keeps `dati` alive and out of the page's reach
    std::uint8_t* dati = nullptr;
    std::size_t n = 0;
    bool riuscita = false;
    std::string id;
    std::weak_ptr<Documento> documento;
    Rif<WebKitUserMessage> messaggio;  // main thread only; answered once the read ended
  };

  // The shell's answer for a LEGGI: whether the page's memory holds the bytes whole.
  static void di_letto(WebKitUserMessage* messaggio, bool riuscita) {
    webkit_user_message_send_reply(messaggio,
                                   webkit_user_message_new(p::LETTO, g_variant_new("(b)", riuscita)));
  }

  void leggi(WebKitUserMessage* messaggio) {
    sistema::Descrittore fd(descrittore(messaggio));
    GVariant* parametri = webkit_user_message_get_parameters(messaggio);
    auto documento = documento_attuale();
    if (!documento || fd.get() < 0 || !parametri || !g_variant_is_of_type(parametri, G_VARIANT_TYPE(p::PARAMETRI)))
      return di_letto(messaggio, false);
    const char* id = nullptr;
    guint64 byte = 0;
    g_variant_get(parametri, "(&st)", &id, &byte);
    // The engine's own ArrayBuffer, filled in place by a worker thread before the page can see
    // it: the page gets it only when the read ended, so nothing can detach or change it
    // meanwhile, and the reference held keeps it alive. (The engine would also take memory of
    // ours under an ArrayBuffer; it would pay the same first touch of new pages, and its release
    // would wait on the engine's collector.)
    auto l = std::make_unique<Lettura>();
    l->n = static_cast<std::size_t>(byte);
    l->id = id;
    l->documento = documento;
    l->messaggio = Rif<WebKitUserMessage>::condividi(messaggio);
    if (byte <= LETTURA_MAX) {
      Rif<JSCValue> vista = Rif<JSCValue>::prendi(
          jsc_value_new_typed_array(documento->contesto.get(), JSC_TYPED_ARRAY_UINT8, l->n));
      jsc_context_clear_exception(documento->contesto.get());  // a RangeError when memory is short
      if (vista && jsc_value_is_typed_array(vista.get())) {
        l->buffer = Rif<JSCValue>::prendi(jsc_value_typed_array_get_buffer(vista.get()));
        gsize dimensione = 0;
        if (l->buffer) l->dati = static_cast<std::uint8_t*>(jsc_value_array_buffer_get_data(l->buffer.get(), &dimensione));
        if (dimensione != l->n) l->dati = nullptr;
      }
    }
    l->fd.reimposta(::dup(fd.get()));
    if ((!l->dati && l->n > 0) || !l->fd) {
      arrivato(documento, id, {});
      return di_letto(messaggio, false);
    }
    const auto compito = Rif<GTask>::prendi(g_task_new(nullptr, nullptr, &Pagina::letto, l.get()));
    g_task_set_task_data(compito.get(), l.release(), nullptr);
    g_task_run_in_thread(compito.get(), [](GTask* t, gpointer, gpointer d, GCancellable*) {
      auto* l = static_cast<Lettura*>(d);  // only fd, dati and n here
      // A large buffer is new memory of the engine's: its pages are faulted in by the read.
      l->riuscita = (l->n >= LETTURA_PARALLELA_MIN
                         ? leggi_in_memoria_nuova(l->fd.get(), l->dati, l->n, std::thread::hardware_concurrency())
                         : leggi_esatti(l->fd.get(), l->dati, l->n))
                        .has_value();
      l->fd.reimposta();
      g_task_return_boolean(t, TRUE);
    });
  }

  // Main thread, when a read ended.
  static void letto(GObject*, GAsyncResult*, gpointer d) {
    std::unique_ptr<Lettura> l(static_cast<Lettura*>(d));
    auto documento = l->documento.lock();
    di_letto(l->messaggio.get(), documento && l->riuscita);
    if (!documento) return;
    arrivato(documento, l->id, l->riuscita ? Documento::Arrivo{std::move(l->buffer)} : Documento::Arrivo{});
  }

  static void arrivato(const std::shared_ptr<Documento>& documento, const std::string& id,
                       Documento::Arrivo arrivo) {
    if (auto it = documento->attese.find(id); it != documento->attese.end()) {
      auto attesa = std::move(it->second);
      documento->attese.erase(it);
      documento->consegna(attesa, arrivo);
      return;
    }
    documento->arrivi.insert_or_assign(id, std::move(arrivo));
    // A read nobody claims is dropped with its memory after a while.
    dopo(p::DURATA_S, [debole = std::weak_ptr<Documento>(documento), id] {
      if (auto documento = debole.lock()) documento->arrivi.erase(id);
    });
  }

  // attendi(id, risolvi, rifiuta): the invocation function's claim on the read named `id`.
  // True when the claim is taken (risolvi or rifiuta will be called once), false when this
  // document may not claim anything.
  static gboolean attendi(const char* id, JSCValue* risolvi, JSCValue* rifiuta, gpointer dati) {
    auto documento = chiamante(dati);
    if (!documento || !id || !jsc_value_is_function(risolvi) || !jsc_value_is_function(rifiuta)) return FALSE;
    Documento::Attesa attesa{Rif<JSCValue>::condividi(risolvi), Rif<JSCValue>::condividi(rifiuta)};
    if (auto it = documento->arrivi.find(id); it != documento->arrivi.end()) {
      auto arrivo = std::move(it->second);
      documento->arrivi.erase(it);
      documento->consegna(attesa, arrivo);
      return TRUE;
    }
    if (documento->attese.contains(id)) return FALSE;
    documento->attese.emplace(id, std::move(attesa));
    dopo(p::DURATA_S, [debole = std::weak_ptr<Documento>(documento), chiave = std::string(id)] {
      auto documento = debole.lock();
      if (!documento) return;
      if (auto it = documento->attese.find(chiave); it != documento->attese.end()) {
        auto attesa = std::move(it->second);
        documento->attese.erase(it);
        documento->rifiuta(attesa);
      }
    });
    return TRUE;
  }

  // deposita(bytes): holds the page's ArrayBuffer or typed array for a write the shell will ask
  // for; answers the deposit's id, or null when this document may not deposit. No clock drops
  // it: it lives as long as the command's call (a save waits on the user's choice, however long),
  // and goes when written, at the shell's word (LASCIA), at lascia(id), or with the document.
  static char* deposita(JSCValue* valore, gpointer dati) {
    auto documento = chiamante(dati);
    if (!documento || !(jsc_value_is_array_buffer(valore) || jsc_value_is_typed_array(valore))) return nullptr;
    std::string id = casuale::id_casuale();
    documento->depositi.emplace(id, Rif<JSCValue>::condividi(valore));
    return g_strdup(id.c_str());
  }

  // lascia(id): the invocation function's call that named the deposit ended; it goes if it is
  // still here.
  static void lascia_deposito(const char* id, gpointer dati) {
    auto documento = chiamante(dati);
    if (documento && id) documento->depositi.erase(id);
  }

  void scrivi(WebKitUserMessage* messaggio) {
    sistema::Descrittore fd(descrittore(messaggio));
    auto rispondi = [messaggio](const char* esito) {
      webkit_user_message_send_reply(messaggio,
                                     webkit_user_message_new(p::RISPOSTA, g_variant_new("(s)", esito)));
    };
    GVariant* parametri = webkit_user_message_get_parameters(messaggio);
    auto documento = documento_attuale();
    if (!documento) return rispondi("documento non disponibile");
    if (fd.get() < 0 || !parametri || !g_variant_is_of_type(parametri, G_VARIANT_TYPE(p::PARAMETRI)))
      return rispondi("messaggio non valido");
    const char* id = nullptr;
    guint64 byte = 0;
    g_variant_get(parametri, "(&st)", &id, &byte);
    auto it = documento->depositi.find(id);
    if (it == documento->depositi.end()) return rispondi(tarno::protocollo::ERRORE_DEPOSITO_SCONOSCIUTO.data());
    Rif<JSCValue> valore = std::move(it->second);
    documento->depositi.erase(it);
    gsize dimensione = 0;
    const void* sorgente = nullptr;
    if (jsc_value_is_array_buffer(valore.get())) {
      sorgente = jsc_value_array_buffer_get_data(valore.get(), &dimensione);
    } else {
      sorgente = jsc_value_typed_array_get_data(valore.get(), nullptr);
      dimensione = jsc_value_typed_array_get_size(valore.get());
    }
    // A buffer the page detached or resized meanwhile is not what the command announced.
    if (dimensione != byte || (!sorgente && dimensione > 0)) return rispondi(tarno::protocollo::ERRORE_DEPOSITO_CAMBIATO.data());
    if (auto esito = scrivi_tutti(fd.get(), static_cast<const std::uint8_t*>(sorgente), dimensione); !esito)
      return rispondi(std::strerror(esito.error()));
    rispondi("");
  }

  // The shell's command answered without writing the deposit: its bytes go now.
  void lascia(WebKitUserMessage* messaggio) {
    GVariant* parametri = webkit_user_message_get_parameters(messaggio);
    auto documento = documento_attuale();
    if (!documento || !parametri || !g_variant_is_of_type(parametri, G_VARIANT_TYPE("(s)"))) return;
    const char* id = nullptr;
    g_variant_get(parametri, "(&s)", &id);
    documento->depositi.erase(id);
  }

  Estensione& estensione_;
  WebKitWebPage* pagina_;  // owns this object (see su_pagina_creata)
  std::shared_ptr<Documento> documento_;
  std::unique_ptr<Segnale> messaggio_;
};

void su_pagina_creata(WebKitWebExtension*, WebKitWebPage* pagina, gpointer dati) {
  auto* estensione = static_cast<Estensione*>(dati);
  const guint64 id = webkit_web_page_get_id(pagina);
  estensione->pagine.insert_or_assign(id, std::make_unique<Pagina>(*estensione, pagina));
  // The page's state ends with the page. The extension object (and so `estensione`) outlives
  // every page of the process.
  struct Fine {
    Estensione* estensione;
    guint64 id;
  };
  g_object_weak_ref(G_OBJECT(pagina),
                    [](gpointer d, GObject*) {
                      std::unique_ptr<Fine> fine(static_cast<Fine*>(d));
                      fine->estensione->pagine.erase(fine->id);
                    },
                    new Fine{estensione, id});
}

void su_finestra_pulita(WebKitScriptWorld*, WebKitWebPage* pagina, WebKitFrame* cornice, gpointer dati) {
  auto* estensione = static_cast<Estensione*>(dati);
  if (auto it = estensione->pagine.find(webkit_web_page_get_id(pagina)); it != estensione->pagine.end())
    it->second->finestra_pulita(cornice);
}

}  // namespace
}  // namespace tarno::piattaforma::gtk

// WebKit's entry point, with the user data the shell set: "(s)" the viewer's origin.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* dati) {
  using namespace tarno::piattaforma::gtk;
  auto* variante = const_cast<GVariant*>(dati);
  if (!variante || !g_variant_is_of_type(variante, G_VARIANT_TYPE("(s)"))) return;
  auto* estensione = new Estensione;
  const char* origine = nullptr;
  g_variant_get(variante, "(&s)", &origine);
  estensione->origine = origine ? origine : "";
  // The extension lives as long as the process; its state goes with the extension object.
  g_object_set_data_full(G_OBJECT(extension), "tarno-estensione", estensione,
                         [](gpointer d) { delete static_cast<Estensione*>(d); });
  g_signal_connect(extension, "page-created", G_CALLBACK(&su_pagina_creata), estensione);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(&su_finestra_pulita),
                   estensione);
}
