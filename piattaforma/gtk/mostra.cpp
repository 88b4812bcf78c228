/*
 * Sends the file's URI to the desktop's file manager over D-Bus without waiting, and carries the
 * folder's URI along on the heap so that the reply callback can open the folder if the call fails.
 */
#include "mostra.hpp"

#include <memory>
#include <string>

#include "gobject.hpp"

namespace tarno::piattaforma::gtk {
namespace {

constexpr int ATTESA_MS = 10000;

void apri_cartella(const std::string& uri_cartella) {
  if (!uri_cartella.empty())
    g_app_info_launch_default_for_uri_async(uri_cartella.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void mostra_nella_cartella(GDBusConnection* bus, const std::filesystem::path& percorso) {
  // The conversion gives null for a relative path. Without a file URI or a bus only the folder is
  // tried, and a folder that cannot be converted either becomes an empty string, which launches
  // nothing.
  std::unique_ptr<gchar, LiberaG> uri(g_filename_to_uri(percorso.c_str(), nullptr, nullptr));
  std::unique_ptr<gchar, LiberaG> uri_cartella(
      g_filename_to_uri(percorso.parent_path().c_str(), nullptr, nullptr));
  std::string cartella = uri_cartella ? uri_cartella.get() : "";
  if (!uri || !bus) {
    apri_cartella(cartella);
    return;
  }
  const gchar* uri_elenco[] = {uri.get(), nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uri_elenco, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, ATTESA_MS,
      nullptr,
      [](GObject* sorgente, GAsyncResult* esito, gpointer dati) {
        // Takes back the string allocated for the call, so it is freed on success and on failure.
        std::unique_ptr<std::string> cartella(static_cast<std::string*>(dati));
        Errore errore;
        if (Variante(g_dbus_connection_call_finish(G_DBUS_CONNECTION(sorgente), esito, errore.uscita()))) return;
        apri_cartella(*cartella);  // no file manager on the bus, or it refused
      },
      new std::string(std::move(cartella)));
}

}  // namespace tarno::piattaforma::gtk
