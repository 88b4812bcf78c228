// Watching a folder: what a watch reports and the handle that keeps it running.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarno::piattaforma {

// One change inside a watched folder: what happened and the full paths it concerns (the
// watched folder joined with the entry's name, byte for byte as the system gave it). A rename
// is a modification, reported once for the old name and once for the new one. Plain data; any
// thread.
struct EventoCartella {
  enum class Tipo { Creazione, Modifica, Rimozione, Accesso, Altro };
  Tipo tipo = Tipo::Altro;
  std::vector<std::filesystem::path> percorsi;
};
// One report of a watcher: an event, or an error of the watcher itself (what failed, in words).
using RapportoCartella = std::expected<EventoCartella, std::string>;
// Runs on the watcher's own thread, once per report, one report at a time. It must return
// quickly and must not destroy its own watch.
using GestoreCartella = std::function<void(RapportoCartella)>;

// A running watch of one folder. Destroying it (any thread but the watcher's own) stops it:
// when the destructor returns, the watcher's thread has ended, the handler will not run again
// and has been destroyed, with whatever it held.
class OsservazioneCartella {
 public:
  virtual ~OsservazioneCartella() = default;
};

}  // namespace tarno::piattaforma
