// The installed command. A launch while the shell runs hands its command line over to the
// running instance and ends with the status that one answers; any other launch becomes the whole
// shell, a program of its own in the private folder beside the page process's extension. This
// program links GIO alone: a second launch (a double-click on a model with the window open) then
// loads a handful of libraries instead of the toolkit and the web engine.
//
// One thread; nothing here outlives main.
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "tarno/impostazioni.hpp"
#include "tarno/lanciatore/nome_bus.hpp"
#include "tarno/sistema/maniglia.hpp"
#include "tarno/sistema/processo.hpp"

// The application of the hand-over: GApplication with the launch's start-up notice added to what
// it sends (see dati_di_avvio).
struct TarnoLanciatore {
  GApplication genitore;
};
struct TarnoLanciatoreClass {
  GApplicationClass genitore;
};
G_DEFINE_TYPE(TarnoLanciatore, tarno_lanciatore, G_TYPE_APPLICATION)

namespace {

namespace fs = std::filesystem;

// What a failed start-up ends with, as the shell's own.
constexpr int AVVIO_NON_RIUSCITO = 101;
constexpr int TEMPO_BUS_MS = 5000;

// One reference to a GObject this program made (a "transfer full" one), dropped once.
template <typename T>
struct PoliticaOggettoG {
  static constexpr T* nessuna() noexcept { return nullptr; }
  static constexpr bool valida(T* p) noexcept { return p != nullptr; }
  static void rilascia(T* p) noexcept { g_object_unref(p); }
};
template <typename T>
using Rif = tarno::sistema::Maniglia<T*, PoliticaOggettoG<T>>;

// The start-up notice a desktop gives the program it starts (DESKTOP_STARTUP_ID: the X11 startup
// notification id, or the activation token where the desktop launched through the toolkit on
// Wayland), under the key the running instance's toolkit reads it from and sends it with itself:
// its window answers it and may take the focus. A value that is not UTF-8 is not sent (the key
// holds a string).
void dati_di_avvio(GApplication*, GVariantBuilder* dati) {
  const char* id = g_getenv("DESKTOP_STARTUP_ID");
  if (id && *id && g_utf8_validate(id, -1, nullptr))
    g_variant_builder_add(dati, "{sv}", "desktop-startup-id", g_variant_new_string(id));
}

// Hands the command line over to the running instance: its status, or nothing when there is no
// running instance to take it (it ended before or during the hand-over, or the bus is missing).
std::optional<int> consegna(const char* identificatore, int argc, char** argv) {
  GError* errore = nullptr;
  Rif<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &errore));
  if (!bus) {
    g_clear_error(&errore);
    return std::nullopt;
  }
  if (!tarno::lanciatore::nome_gia_preso(bus.get(), identificatore, TEMPO_BUS_MS)) return std::nullopt;
  Rif<GApplication> app(G_APPLICATION(g_object_new(tarno_lanciatore_get_type(), "application-id",
                                                   identificatore, "flags",
                                                   G_APPLICATION_HANDLES_COMMAND_LINE, nullptr)));
  if (!g_application_register(app.get(), nullptr, &errore)) {
    g_clear_error(&errore);
    return std::nullopt;
  }
  if (g_application_get_is_remote(app.get())) {
    const int stato = g_application_run(app.get(), argc, argv);
    // A call the instance never answered (it ended while the call was under way: the user closed
    // the window just then) ends with 1, as an answered 1 would; with the name then free, nobody
    // took the command line, and this launch starts the shell itself rather than lose the files.
    if (stato == 1 && !tarno::lanciatore::nome_gia_preso(bus.get(), identificatore, TEMPO_BUS_MS))
      return std::nullopt;
    return stato;
  }
  // The running instance ended between the question and the registration, which made this
  // process the owner of the name: it lets go of it before the shell starts, so the shell finds
  // the name free and takes it.
  GVariant* rilascio = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", identificatore), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, TEMPO_BUS_MS,
      nullptr, &errore);
  if (rilascio) g_variant_unref(rilascio);
  g_clear_error(&errore);
  return std::nullopt;
}

// The whole shell, from this program's own place: both lie in the same tree (the build tree, the
// install under a prefix, a version folder of the per-user install), whatever link led here.
std::optional<fs::path> shell_intera() {
  const auto io = tarno::sistema::eseguibile_corrente();
  if (!io) return std::nullopt;
  return (io->parent_path() / TARNO_SHELL_RELATIVA).lexically_normal();
}

}  // namespace

static void tarno_lanciatore_init(TarnoLanciatore*) {}
static void tarno_lanciatore_class_init(TarnoLanciatoreClass* classe) {
  G_APPLICATION_CLASS(classe)->add_platform_data = &dati_di_avvio;
}

int main(int argc, char** argv) {
  const std::string identificatore(tarno::impostazioni::IDENTIFICATORE);
  if (const auto stato = consegna(identificatore.c_str(), argc, argv)) return *stato;
  const auto shell = shell_intera();
  if (!shell) {
    g_printerr("avvio di Tarno 3D Viewer non riuscito: cartella del programma ignota\n");
    return AVVIO_NON_RIUSCITO;
  }
  // The same arguments, argv[0] included (the engine's data folders are named after the
  // command), the same environment (the start-up notice the shell's window answers).
  execv(shell->c_str(), argv);
  const int e = errno;
  g_printerr("avvio di Tarno 3D Viewer non riuscito: %s: %s\n", shell->c_str(), std::strerror(e));
  return AVVIO_NON_RIUSCITO;
}
