// The shell's updater facility: the manifest at the update endpoint, the comparison with the
// running version, the download of the package, its minisign signature checked against the
// packaged public key, and its install: on Linux into a new version folder of the per-user
// install; on Windows by the system's installer in its passive mode, run by a helper once the
// shell has ended (the restart starts the helper).
//
// Threads: an Aggiornatore is immutable after `crea`; its members may run on any thread, several
// at once, and block for network time, so call them from a worker thread. Installs into the same
// per-user install are serialised by the caller.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tarno/updates/archivio.hpp"
#include "tarno/updates/firma.hpp"
#include "tarno/updates/installazione.hpp"
#include "tarno/updates/manifesto.hpp"
#include "tarno/updates/scarico.hpp"
#include "tarno/updates/versione.hpp"
#include "tarno/connessione/connessione.hpp"

namespace tarno::updates {

struct ImpostazioniAggiornatore {
  std::string endpoint;        // the manifest's https address
  std::string chiave;          // the minisign public key (one base64 line)
  std::string versione;        // the running version, "1.1.0"
  std::string identificatore;  // the application identifier: the per-user install's folder name
  connessione::Opzioni rete;   // the HTTP client's trust (test certificate in test builds)
  std::filesystem::path cartella_scarichi;  // where a package is downloaded to, then removed
  std::optional<std::filesystem::path> eseguibile;  // the running executable's real path
  std::string piattaforma{piattaforma_in_uso()};
  // Windows: what the helper shows, in the user's language, when the installer fails after the
  // shell has ended (the running version then stays and starts again).
  std::string titolo, testo_fallito;
  connessione::Limiti limiti_manifesto = updates::limiti_manifesto();
  connessione::Limiti limiti_pacchetto = updates::limiti_pacchetto();
  LimitiArchivio limiti_archivio;
};

// Why the updater failed; `dettaglio` names the cause for diagnostics (never shown to the user).
struct Guasto {
  enum class Tipo {
    Impostazioni,   // the packaged key, endpoint or version cannot be used
    Rete,           // the manifest or the package could not be fetched (http refused included)
    Manifesto,      // the manifest is malformed
    Firma,          // the signature is malformed, by another key, does not match, or names
                  // another version than the offered one
    Pacchetto,      // the archive is unreadable, holds a refused entry or another version, or
                  // lacks the executable
    NonInstallato,  // the program does not run from a per-user install (on Windows, the
                    // installer's folder with its helper)
    NonPiuRecente,  // the offered version is not newer than the running one
    Disco,          // the download, the new version or the switch could not be written
  };
  Tipo tipo;
  std::string dettaglio;
};

// An update offered by the manifest for this platform.
struct Offerta {
  Versione versione;
  Pacchetto pacchetto;
};

class Aggiornatore {
 public:
  // Fails (Impostazioni) when the key or the running version cannot be read.
  static std::expected<Aggiornatore, Guasto> crea(ImpostazioniAggiornatore impostazioni);

  // The manifest's offer when its version is newer than the running one and it has an entry for
  // this platform; nothing otherwise.
  std::expected<std::optional<Offerta>, Guasto> controlla() const;

  // Downloads the offered package to a temporary file, verifies its signature, installs it and
  // switches `corrente` to it; the temporary file is gone afterwards. Only a version newer than
  // the running one, and only a package whose signature (its trusted comment) and whose archive
  // name the offered version. On failure the install is as it was.
  std::expected<Installata, Guasto> scarica_e_installa(const Offerta& offerta) const;

  // The same for a package already downloaded into `pacchetto` (a temporary file of the downloads
  // folder, which goes with it unless the install keeps it).
  std::expected<Installata, Guasto> installa_file(const Offerta& offerta, FileTemporaneo pacchetto) const;

  // Whether the running program is a system-wide install that the system's software manager
  // updates (installazione_di_sistema) rather than a per-user install: then nothing is installed
  // here, and the user is told where the offered version comes from.
  bool aggiornato_dal_sistema() const;

  // Removes what downloads and installs cut short by a kill left behind: partial packages, half
  // unpacked version folders. Call it only while no download or install of this install runs.
  void pulisci() const;

 private:
  Aggiornatore(ImpostazioniAggiornatore imp, ChiavePubblica chiave, Versione in_uso)
      : imp_(std::move(imp)), chiave_(chiave), in_uso_(in_uso) {}
  ImpostazioniAggiornatore imp_;
  ChiavePubblica chiave_;
  Versione in_uso_;
};

}  // namespace tarno::updates
