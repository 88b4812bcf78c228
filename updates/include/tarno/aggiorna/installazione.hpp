// The per-user install on Linux and putting a new version in it.
//
// Layout: <radice>/versioni/<version>/ holds each version side by side; <radice>/corrente is a
// symbolic link to the current one ("versioni/<version>"), switched by renaming a new link over it,
// so that every reader sees either the old target or the new one.
//
// Threads: any thread. Two calls must not install into the same install at once (the caller
// serialises them).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tarno/aggiorna/archivio.hpp"
#include "tarno/aggiorna/versione.hpp"

namespace tarno::aggiorna {

inline constexpr std::string_view CARTELLA_VERSIONI = "versioni";
inline constexpr std::string_view COLLEGAMENTO_CORRENTE = "corrente";

struct Installazione {
  std::filesystem::path radice;               // <data>/<identifier>
  std::string versione_in_uso;                // the folder name the running executable is in
  std::filesystem::path eseguibile_relativo;  // the executable's path inside its version folder
};

// The per-user install that the executable at `eseguibile` (its real path, links resolved)
// belongs to: it lies inside <radice>/versioni/<name>/, <radice> is named `identificatore`, and
// <radice>/corrente is a symbolic link. Nothing for anything else (a build folder, a copy).
std::optional<Installazione> trova_installazione(const std::filesystem::path& eseguibile,
                                                 std::string_view identificatore);

enum class ErroreInstallazione {
  Pacchetto,       // the archive was refused (see `voce`)
  SenzaEseguibile, // the package holds no executable file where the running one has its own
  Disco,           // a folder or the link could not be written
};

struct FalloInstallazione {
  ErroreInstallazione errore;
  VoceRifiutata voce{ErroreArchivio::Lettura, {}};  // for Pacchetto
};

struct Installata {
  std::filesystem::path cartella;    // <radice>/versioni/<version>
  std::filesystem::path eseguibile;  // the new version's executable
};

// Unpacks `archivio`, a release archive (one top-level folder holding the version's files), into
// <radice>/versioni/<versione>/ (through a hidden sibling folder renamed into place) and switches
// `corrente` to it. On failure the install is as it was: `corrente`
// unchanged, no new folder, a folder of the same version that was there before back in place.
std::expected<Installata, FalloInstallazione> installa_versione(
    const Installazione& installazione, const Versione& versione,
    const std::filesystem::path& archivio, const LimitiArchivio& limiti = {});

}  // namespace tarno::aggiorna
