/*
 * Recognises an install from the path of the running executable and puts another version beside
 * it. The Installazione found by the first function tells the second where to unpack, which
 * version not to touch and where the package must hold its executable. Work happens under hidden
 * random names inside the install, and renames bring the results into place. The switch of
 * `corrente` comes last, so until then every step can be undone.
 */
#include "tarno/aggiorna/installazione.hpp"

#include <system_error>

#include "caso.hpp"

namespace tarno::aggiorna {
namespace {

namespace fs = std::filesystem;

std::unexpected<FalloInstallazione> fallo(ErroreInstallazione e) {
  return std::unexpected(FalloInstallazione{e});
}

// Follows links and looks only at the owner's execute bit; a missing file gives false.
bool eseguibile_regolare(const fs::path& p) {
  std::error_code ec;
  const auto s = fs::status(p, ec);
  return !ec && fs::is_regular_file(s) && (s.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

std::optional<Installazione> trova_installazione(const fs::path& eseguibile,
                                                 std::string_view identificatore) {
  if (!eseguibile.is_absolute()) return std::nullopt;
  // Climbs one folder at a time until the root. For <radice>/versioni/1.1.0/bin/x it tries bin,
  // whose parent is not versioni, then 1.1.0, which matches and leaves bin/x as the relative path.
  for (fs::path cartella = eseguibile.parent_path(); cartella.has_relative_path();
       cartella = cartella.parent_path()) {
    const fs::path versioni = cartella.parent_path();
    const fs::path radice = versioni.parent_path();
    if (versioni.filename() != CARTELLA_VERSIONI || radice.filename() != identificatore) continue;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(radice / COLLEGAMENTO_CORRENTE, ec)) || ec)
      return std::nullopt;
    return Installazione{radice, cartella.filename().string(),
                         eseguibile.lexically_relative(cartella)};
  }
  return std::nullopt;
}

std::expected<Installata, FalloInstallazione> installa_versione(const Installazione& inst,
                                                                const Versione& versione,
                                                                const fs::path& archivio,
                                                                const LimitiArchivio& limiti) {
  const std::string nome = versione.testo();
  // Refused before anything is written: going on would set aside, and finally delete, the folder
  // the program is running from.
  if (nome == inst.versione_in_uso) return fallo(ErroreInstallazione::Disco);
  const fs::path versioni = inst.radice / CARTELLA_VERSIONI;
  const fs::path corrente = inst.radice / COLLEGAMENTO_CORRENTE;
  const std::string caso = nome_casuale();
  const fs::path nuova = versioni / ("." + nome + ".nuova-" + caso);
  const fs::path accantonata = versioni / ("." + nome + ".vecchia-" + caso);
  const fs::path destinazione = versioni / nome;
  std::error_code ec;

  if (auto spacchettato = spacchetta(archivio, nuova, limiti, Forma::UnaCartella); !spacchettato)
    return std::unexpected(FalloInstallazione{ErroreInstallazione::Pacchetto, spacchettato.error()});
  if (!eseguibile_regolare(nuova / inst.eseguibile_relativo)) {
    fs::remove_all(nuova, ec);
    return fallo(ErroreInstallazione::SenzaEseguibile);
  }

  // A folder of the same version (from an earlier, interrupted install) goes aside until the new
  // one is current, and comes back if anything fails.
  const bool cera = fs::exists(fs::symlink_status(destinazione, ec));
  if (cera) {
    // Moved away first because a rename cannot replace a folder that has contents.
    fs::rename(destinazione, accantonata, ec);
    if (ec) {
      fs::remove_all(nuova, ec);
      return fallo(ErroreInstallazione::Disco);
    }
  }
  // Serves both failures below: whichever of nuova and destinazione is absent is simply skipped.
  // destinazione must be cleared before the old folder can take its name back.
  const auto disfa = [&] {
    std::error_code e;
    fs::remove_all(nuova, e);
    fs::remove_all(destinazione, e);
    if (cera) fs::rename(accantonata, destinazione, e);
  };
  fs::rename(nuova, destinazione, ec);
  if (ec) {
    disfa();
    return fallo(ErroreInstallazione::Disco);
  }
  // The link is made under a temporary name because create_symlink fails on an existing path,
  // while a rename replaces the old link.
  const fs::path collegamento = inst.radice / (".corrente-" + caso);
  fs::create_symlink(fs::path(CARTELLA_VERSIONI) / nome, collegamento, ec);
  // The switch: one rename(2). It fails, leaving everything as it was, if `corrente` has become a
  // folder.
  if (!ec) fs::rename(collegamento, corrente, ec);
  if (ec) {
    fs::remove(collegamento, ec);
    disfa();
    return fallo(ErroreInstallazione::Disco);
  }
  // The new version is already current, so a failure to delete the old folder does not fail the
  // install.
  if (cera) fs::remove_all(accantonata, ec);
  return Installata{destinazione, destinazione / inst.eseguibile_relativo};
}

}  // namespace tarno::aggiorna
