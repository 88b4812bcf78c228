#include "riavvio.hpp"

#include "gobject.hpp"

namespace tarno::piattaforma::gtk {
namespace {

constexpr int TEMPO_BUS_MS = 5000;

// RequestName's and ReleaseName's answers, as the message bus defines them.
constexpr guint32 NOME_RILASCIATO = 1;
constexpr guint32 SENZA_CODA = 4;  // RequestName: fail rather than wait in line

std::expected<guint32, std::string> chiama_bus(GDBusConnection* bus, const char* metodo,
                                               GVariant* parametri) {
  Errore e;
  const Variante r(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", metodo, parametri,
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                            TEMPO_BUS_MS, nullptr, e.uscita()));
  if (!r) return std::unexpected(e.messaggio(metodo));
  guint32 esito = 0;
  g_variant_get(r.get(), "(u)", &esito);
  return esito;
}

}  // namespace

std::expected<void, std::string> cedi_il_posto(GtkApplication* app,
                                               const std::filesystem::path& eseguibile,
                                               const std::vector<std::string>& argomenti) {
  GApplication* a = G_APPLICATION(app);
  GDBusConnection* bus = g_application_get_dbus_connection(a);
  const char* nome = g_application_get_application_id(a);
  if (bus && nome) {
    // Synchronous: the bus has dropped the name before the new process exists, so the new one
    // finds no running instance and becomes it.
    auto rilascio = chiama_bus(bus, "ReleaseName", g_variant_new("(s)", nome));
    if (!rilascio) return std::unexpected("nome sul bus non rilasciato: " + rilascio.error());
    if (*rilascio != NOME_RILASCIATO) return std::unexpected("nome sul bus non posseduto");
  }
  std::vector<gchar*> argv;
  std::string programma = eseguibile.string();
  argv.push_back(programma.data());
  std::vector<std::string> copie = argomenti;
  for (auto& a : copie) argv.push_back(a.data());
  argv.push_back(nullptr);
  Errore e;
  // Not reaped by us: the child is auto-reaped, and outlives this process anyway.
  if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                    e.uscita()))
    return {};
  // Not started: this instance stays the single instance.
  if (bus && nome) (void)chiama_bus(bus, "RequestName", g_variant_new("(su)", nome, SENZA_CODA));
  return std::unexpected(e.messaggio("avvio non riuscito"));
}

}  // namespace tarno::piattaforma::gtk
