// Watching a folder: what a watch reports, the handle that keeps it running, and the watch of one
// file made over it for the model's watcher.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarno/sistema/percorsi.hpp"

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

// Pure; any thread. Whether a watcher's report asks for a signal for the file named `nome`:
// the first of the event's paths whose final component is `nome` (compared as the system's file
// names are: byte for byte on Linux, without regard to letter case on Windows) decides, and
// only a creation or a modification (renames included) does. Errors never do.
inline bool segnala(const RapportoCartella& rapporto, const std::filesystem::path& nome) {
  if (!rapporto) return false;
  for (const auto& percorso : rapporto->percorsi) {
    if (!sistema::stesso_nome(percorso.filename(), nome)) continue;
    return rapporto->tipo == EventoCartella::Tipo::Creazione || rapporto->tipo == EventoCartella::Tipo::Modifica;
  }
  return false;
}

// A watch of a folder as the platform makes it (Piattaforma::osserva_cartella, or a backend's own).
using OsservaCartella = std::function<std::expected<std::unique_ptr<OsservazioneCartella>, std::string>(
    const std::filesystem::path& cartella, GestoreCartella gestore)>;

// Any thread. The watch of one file that the shell hands the model's watcher (files::OsservaCartella,
// in standard types only): a watch of `cartella` through `osserva` whose handler calls `segnale`
// for each report that segnala says concerns `nome`. Whatever `osserva` refers to must outlive
// the function and its watches.
inline std::function<std::expected<std::shared_ptr<void>, std::string>(
    const std::filesystem::path& cartella, const std::filesystem::path& nome, std::function<void()> segnale)>
osserva_file(OsservaCartella osserva) {
  return [osserva = std::move(osserva)](const std::filesystem::path& cartella, const std::filesystem::path& nome,
                                        std::function<void()> segnale)
             -> std::expected<std::shared_ptr<void>, std::string> {
    auto osservazione = osserva(cartella, [nome, segnale = std::move(segnale)](RapportoCartella r) {
      if (segnala(r, nome)) segnale();
    });
    if (!osservazione) return std::unexpected(std::move(osservazione.error()));
    return std::shared_ptr<void>(std::move(*osservazione));
  };
}

}  // namespace tarno::piattaforma
