// The per-user install on Linux and putting a new version in it.
//
// Layout: <radice>/versioni/<version>/ holds each version side by side; <radice>/corrente is a
// symbolic link to the current one ("versioni/<version>"), switched by renaming a new link over it,
// so that every reader sees either the old target or the new one; <radice>/<executable> is the
// stable launcher, a symbolic link "corrente/<the executable's place in a version>".
//
// Threads: any thread. Two calls must not install into, or clean, the same install at once (the
// caller serialises them).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarno/updates/archivio.hpp"
#include "tarno/updates/manifesto.hpp"
#include "tarno/updates/versione.hpp"

namespace tarno::updates {

inline constexpr std::string_view CARTELLA_VERSIONI = "versioni";
inline constexpr std::string_view COLLEGAMENTO_CORRENTE = "corrente";

struct Installazione {
  std::filesystem::path radice;               // <data>/<identifier>
  std::string versione_in_uso;                // the folder name the running executable is in
  std::filesystem::path eseguibile_relativo;  // the executable's path inside its version folder
  // The running program's path inside its version folder: the whole shell the launcher started,
  // or the executable itself. A new version must hold both.
  std::filesystem::path in_uso_relativo;
};

// The per-user install that the executable at `eseguibile` (its real path, links resolved)
// belongs to: it lies inside <radice>/versioni/<name>/, <radice> is named `identificatore`, and
// <radice>/corrente is a symbolic link. Nothing for anything else (a build folder, a copy).
// The executable's place inside a version comes from the launcher when there is one, so a file
// name the system changed (" (deleted)" once a repair install replaced the running file) does not
// matter; otherwise it is the place of `eseguibile` in its version. The running program's own
// place is that of `eseguibile`, the system's mark of a replaced file (" (deleted)") dropped.
std::optional<Installazione> trova_installazione(const std::filesystem::path& eseguibile,
                                                 std::string_view identificatore);

// Whether the executable at `eseguibile` (its real path) lies where the system's software manager
// installs programs for every user (on Linux: under /usr or /opt). Such an install is never written
// by the updater: a newer version comes through that manager. False on Windows. Lexical only.
bool installazione_di_sistema(const std::filesystem::path& eseguibile);

enum class ErroreInstallazione {
  Pacchetto,       // the archive was refused (see `voce`)
  SenzaEseguibile, // the package holds no executable file where the launcher's target or the
                   // running program has its own
  Disco,           // a folder or the link could not be written
};

struct FalloInstallazione {
  ErroreInstallazione errore;
  VoceRifiutata voce{ErroreArchivio::Lettura, {}};  // for Pacchetto
};

// What the restart after an install starts: `eseguibile` with `argomenti`, then the arguments of
// the open model.
struct Installata {
  std::filesystem::path cartella;    // <radice>/versioni/<version>; on Windows, the install folder
  std::filesystem::path eseguibile;  // the new version's executable; on Windows, the helper that
                                     // runs the installer once the shell has ended
  std::vector<std::string> argomenti;  // none on Linux; the helper's own on Windows
};

// The top-level folder of the release archive of `versione` for `piattaforma`
// ("tarno-3d-viewer-1.2.0-linux-x86_64"): where the archive says which version it holds.
std::string cartella_rilascio(const Versione& versione, std::string_view piattaforma);

// Unpacks `archivio`, the release archive of `versione` for `piattaforma` (one top-level folder,
// named by cartella_rilascio, holding the version's files), into <radice>/versioni/<versione>/
// (through a hidden sibling folder renamed into place, or exchanged with a folder of the same
// version in one step) and switches `corrente` to it. At every instant `corrente` leads to a whole
// version. Then the versions older than the new one go, but for the one that was current before
// (kept for going back by hand) and the running one. On failure the install is as it was:
// `corrente` unchanged, no new folder, a folder of the same version that was there before in
// place.
std::expected<Installata, FalloInstallazione> installa_versione(
    const Installazione& installazione, const Versione& versione,
    const std::filesystem::path& archivio, const LimitiArchivio& limiti = {},
    std::string_view piattaforma = PIATTAFORMA_LINUX);

// Removes what an install cut short by a kill left in `installazione`: the hidden folders and
// links of the updater's own names ("versioni/.<version>.nuova-<random>", ".vecchia-",
// ".corrente-<random>"), never the folder `corrente` leads to.
void pulisci_avanzi(const Installazione& installazione);

}  // namespace tarno::updates
