/*
 * Passes open files between the UI process and the extension in the page's web process, as
 * descriptors attached to WebKit user messages. `prepara_estensione` comes first, before the
 * context loads anything; a `ViaMemoria` then follows one view through its signals and keeps
 * `pronta_` current. The three sending methods check that flag before anything else. For reads and
 * writes the caller's callback moves to the heap, travels as the message's user data and is freed
 * by the lambda that receives the reply.
 */
#include "memoria.hpp"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "estensione/protocollo.hpp"
#include "tarno/sistema/processo.hpp"

namespace tarno::piattaforma::gtk {
namespace {

namespace fs = std::filesystem;
namespace p = protocollo;

// Used for the presence check and its message only: WebKit is given the folder, not this name.
constexpr const char* FILE_ESTENSIONE = "libtarno-estensione.so";

void di_senza_estensione(const std::string& perche) {
  std::fprintf(stderr, "estensione della pagina non disponibile (%s): i modelli passano per la via senza estensione\n",
               perche.c_str());
}

// A descriptor of the same open file for the message (the caller owns it), or -1.
int duplicato(const sistema::FileAperto& file) {
  // `rilascia` gives up ownership of the number, so the end of `copia` does not close it.
  auto copia = file.duplica();
  return copia ? copia->rilascia() : -1;
}

// Sends `messaggio` with `fd` (taken over) to the view's page.
WebKitUserMessage* con_descrittore(const char* nome, const std::string& id, std::uint64_t byte, int fd) {
  // The list takes `fd` itself, without duplicating it, so nobody else may close it. The cast on
  // the next line matters because a variadic "t" reads exactly 64 bits.
  const auto elenco = Rif<GUnixFDList>::prendi(g_unix_fd_list_new_from_array(&fd, 1));  // owns fd from here
  return webkit_user_message_new_with_fd_list(nome, g_variant_new("(st)", id.c_str(), static_cast<guint64>(byte)),
                                              elenco.get());
}

}  // namespace

bool prepara_estensione(WebKitWebContext* contesto, const std::string& origine_visore) {
  const auto eseguibile = sistema::eseguibile_corrente();
  if (!eseguibile) {
    di_senza_estensione("cartella del programma ignota");
    return false;
  }
  // The `..` parts are folded as text, without touching the disk: `/a/bin` joined with `../lib`
  // gives `/a/lib`.
  const fs::path cartella = (eseguibile->parent_path() / TARNO_ESTENSIONI_RELATIVA).lexically_normal();
  std::error_code ec;
  // With `ec` nothing is thrown; a path that cannot be examined counts as absent.
  if (!fs::is_regular_file(cartella / FILE_ESTENSIONE, ec)) {
    di_senza_estensione((cartella / FILE_ESTENSIONE).string() + " assente");
    return false;
  }
  webkit_web_context_set_web_extensions_directory(contesto, cartella.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(contesto,
                                                                 g_variant_new("(s)", origine_visore.c_str()));
  return true;
}

ViaMemoria::ViaMemoria(WebKitWebView* vista, bool gia_detto) : vista_(vista), detto_(gia_detto) {
  // The handlers get a bare `this`, so they must not outlive the object: `segnali_` disconnects
  // them on destruction. It is a list because each `Segnale` registers its own address with the
  // view and therefore can never move.
  segnali_.emplace_back(
      vista, g_signal_connect(vista, "user-message-received",
                              G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* m, gpointer d) -> gboolean {
                                // Other messages return FALSE, which leaves them to further
                                // handlers.
                                if (g_strcmp0(webkit_user_message_get_name(m), p::PRONTA) != 0) return FALSE;
                                static_cast<ViaMemoria*>(d)->pronta_ = true;
                                return TRUE;
                              }),
                              this));
  // The extension ended with its process, so sending stops until a new one announces itself.
  segnali_.emplace_back(vista, g_signal_connect(vista, "web-process-terminated",
                                                G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                                               gpointer d) { static_cast<ViaMemoria*>(d)->pronta_ = false; }),
                                                this));
  segnali_.emplace_back(
      vista, g_signal_connect(vista, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                auto* self = static_cast<ViaMemoria*>(d);
                                // The end of a load is the moment to judge, since the announcement
                                // may come at any time before it. `detto_` limits the notice to
                                // one per object, however many pages load.
                                if (e != WEBKIT_LOAD_FINISHED || self->pronta_ || self->detto_) return;
                                self->detto_ = true;
                                di_senza_estensione("non caricata nel processo della pagina");
                              }),
                              this));
}

bool ViaMemoria::porgi(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                       std::function<void(bool)> letto) {
  if (!pronta_) return false;
  const int fd = duplicato(file);
  // Here too `letto` is dropped without being called; the caller learns of it from the return
  // value.
  if (fd < 0) return false;
  using Letto = std::function<void(bool)>;
  webkit_web_view_send_message_to_page(
      vista_, con_descrittore(p::LEGGI, id, byte, fd), nullptr,
      [](GObject* sorgente, GAsyncResult* esito, gpointer d) {
        // Takes the callback back from the raw pointer first, so that it is freed whatever the
        // reply is.
        std::unique_ptr<Letto> letto(static_cast<Letto*>(d));
        // No answer (the page's process ended, or the message found no extension): not read.
        Rif<WebKitUserMessage> risposta = Rif<WebKitUserMessage>::prendi(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(sorgente), esito, nullptr));
        GVariant* parametri = risposta ? webkit_user_message_get_parameters(risposta.get()) : nullptr;
        gboolean intero = FALSE;
        // The type is checked before unpacking, because `g_variant_get` requires a matching
        // format; any other reply leaves `intero` FALSE. "b" writes a `gboolean`, which is wider
        // than a `bool`.
        if (parametri && g_variant_is_of_type(parametri, G_VARIANT_TYPE("(b)")))
          g_variant_get(parametri, "(b)", &intero);
        if (*letto) (*letto)(intero != FALSE);
      },
      new Letto(std::move(letto)));
  // True means only that the message left; the outcome of the read comes through `letto`.
  return true;
}

void ViaMemoria::lascia(const std::string& id) {
  if (!pronta_) return;
  webkit_web_view_send_message_to_page(vista_, webkit_user_message_new(p::LASCIA, g_variant_new("(s)", id.c_str())),
                                       nullptr, nullptr, nullptr);
}

void ViaMemoria::scrivi(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                        std::function<void(std::expected<void, std::string>)> poi) {
  // Unlike in `porgi`, early failures also go through `poi`, which then runs before `scrivi`
  // returns. `poi` is called without a check, so it must hold a function.
  if (!pronta_) return poi(std::unexpected("estensione non disponibile"));
  const int fd = duplicato(file);
  if (fd < 0) return poi(std::unexpected("file non aperto"));
  using Poi = std::function<void(std::expected<void, std::string>)>;
  webkit_web_view_send_message_to_page(
      vista_, con_descrittore(p::SCRIVI, id, byte, fd), nullptr,
      [](GObject* sorgente, GAsyncResult* esito, gpointer d) {
        std::unique_ptr<Poi> poi(static_cast<Poi*>(d));
        Errore errore;
        Rif<WebKitUserMessage> risposta = Rif<WebKitUserMessage>::prendi(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(sorgente), esito, errore.uscita()));
        // A missing reply is a failure, with GLib's own message when there is one.
        if (!risposta) return (*poi)(std::unexpected(errore.messaggio("nessuna risposta")));
        GVariant* parametri = webkit_user_message_get_parameters(risposta.get());
        if (!parametri || !g_variant_is_of_type(parametri, G_VARIANT_TYPE("(s)")))
          return (*poi)(std::unexpected("risposta non valida"));
        const char* testo = nullptr;
        // "&s" lends a pointer into `parametri`, valid only while `risposta` lives; the error
        // string copies it.
        g_variant_get(parametri, "(&s)", &testo);
        // The reply's text is the reason for failure, so an empty one means the bytes were
        // written.
        if (testo && *testo) return (*poi)(std::unexpected(testo));
        (*poi)({});
      },
      new Poi(std::move(poi)));
}

}  // namespace tarno::piattaforma::gtk
