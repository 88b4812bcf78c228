/*
 * Finds the per-user install a running executable belongs to, adds a version to it and clears
 * entries left half done. Versions sit side by side in one folder, and the symlink `corrente` at
 * the root selects one. installa_versione unpacks under a temporary name, gives the folder its
 * final name and only then switches the link, so a failure before the switch can be undone.
 * pulisci_avanzi recognises those temporary names, and would delete the entries of an install
 * still running on the same root.
 */
#include "tarno/updates/installazione.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include "scambio.hpp"
#include "tarno/casuale/casuale.hpp"

namespace tarno::updates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view NOME_PACCHETTO = "tarno-3d-viewer";
constexpr std::string_view NUOVA = ".nuova-";
constexpr std::string_view VECCHIA = ".vecchia-";
constexpr std::string_view COLLEGAMENTO_NUOVO = ".corrente-";
// What the system's link to a running program reads after its file was removed or replaced.
constexpr std::string_view CANCELLATO = " (deleted)";

std::unexpected<FalloInstallazione> fallo(ErroreInstallazione e) {
  return std::unexpected(FalloInstallazione{e});
}

// status follows symlinks, so a link to an executable file counts as well; a missing file gives
// false.
bool eseguibile_regolare(const fs::path& p) {
  std::error_code ec;
  const auto s = fs::status(p, ec);
  return !ec && fs::is_regular_file(s) && (s.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The launcher's target inside a version: "corrente/bin/x" gives "bin/x". Nothing without one.
std::optional<fs::path> dal_lanciatore(const fs::path& radice) {
  std::error_code ec;
  for (fs::directory_iterator i(radice, ec), fine; !ec && i != fine; i.increment(ec)) {
    // A failed call leaves `ec` set, but the increment that follows `continue` resets it, so one
    // unreadable link does not end the scan.
    if (!i->is_symlink(ec)) continue;
    const fs::path verso = fs::read_symlink(i->path(), ec).lexically_normal();
    if (ec) continue;
    auto parte = verso.begin();
    // Only a relative target that passes through `corrente` counts. The link `corrente` itself
    // starts with the versions folder and is skipped, as is a link to `corrente` with nothing
    // after it.
    if (parte == verso.end() || *parte != COLLEGAMENTO_CORRENTE || std::next(parte) == verso.end())
      continue;
    const fs::path dentro = verso.lexically_relative(COLLEGAMENTO_CORRENTE);
    if (dentro.empty() || *dentro.begin() == "..") continue;
    return dentro;
  }
  return std::nullopt;
}

// "<prefix><32 hex>": a name the updater gave one of its temporary entries.
bool nome_temporaneo(std::string_view nome, std::string_view dopo) {
  // What stands before the marker is ignored: ".1.2.0.nuova-" followed by 32 lowercase hex digits
  // passes, while one digit more or less does not.
  const auto dove = nome.find(dopo);
  if (dove == std::string_view::npos) return false;
  const std::string_view caso = nome.substr(dove + dopo.size());
  return caso.size() == 32 && std::ranges::all_of(caso, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The name of the version folder `corrente` leads to ("1.1.0" for "versioni/1.1.0"), if any.
std::optional<std::string> versione_corrente(const fs::path& radice) {
  std::error_code ec;
  const fs::path verso = fs::read_symlink(radice / COLLEGAMENTO_CORRENTE, ec).lexically_normal();
  // The target must be a relative path exactly one level below the versions folder, the form
  // installa_versione writes; an absolute or deeper one gives nothing.
  if (ec || verso.parent_path() != CARTELLA_VERSIONI) return std::nullopt;
  return verso.filename().string();
}

// The version folders older than `nuova`, but for those in `tieni`, go. A failure leaves a
// folder behind and nothing worse.
void togli_vecchie(const fs::path& versioni, const Versione& nuova, const std::set<std::string>& tieni) {
  std::error_code ec;
  // Collected first and removed after the scan, since it is unspecified whether an iterator sees
  // changes made to its directory meanwhile.
  std::vector<fs::path> vecchie;
  for (fs::directory_iterator i(versioni, ec), fine; !ec && i != fine; i.increment(ec)) {
    const std::string nome = i->path().filename().string();
    const auto v = leggi_versione(nome);
    // Names that are not versions stay, and so do versions equal to or newer than the one just
    // installed.
    if (!v || *v >= nuova || tieni.contains(nome)) continue;
    // is_directory follows links, so the second test is what leaves out a symlink to a folder.
    if (i->is_directory(ec) && !i->is_symlink(ec)) vecchie.push_back(i->path());
  }
  for (const auto& p : vecchie) fs::remove_all(p, ec);
}

}  // namespace

// The folder name that installa_versione hands to spacchetta: when testo() gives "1.1.0", it is
// "tarno-3d-viewer-1.1.0-" followed by the platform.
std::string cartella_rilascio(const Versione& versione, std::string_view piattaforma) {
  return std::string(NOME_PACCHETTO) + "-" + versione.testo() + "-" + std::string(piattaforma);
}

// Climbs from the executable until a folder's parent is the versions folder and its grandparent is
// named `identificatore`. For "/h/ID/versioni/1.1.0/bin/x" the first step, "bin", does not match;
// the second, "1.1.0", does, giving root "/h/ID", version "1.1.0" and relative path "bin/x".
std::optional<Installazione> trova_installazione(const fs::path& eseguibile,
                                                 std::string_view identificatore) {
  if (!eseguibile.is_absolute()) return std::nullopt;
  for (fs::path cartella = eseguibile.parent_path(); cartella.has_relative_path();
       cartella = cartella.parent_path()) {
    const fs::path versioni = cartella.parent_path();
    const fs::path radice = versioni.parent_path();
    if (versioni.filename() != CARTELLA_VERSIONI || radice.filename() != identificatore) continue;
    std::error_code ec;
    // Once the folder names match, a root whose `corrente` is missing or not a symlink ends the
    // search; the climb does not go on.
    if (!fs::is_symlink(fs::symlink_status(radice / COLLEGAMENTO_CORRENTE, ec)) || ec)
      return std::nullopt;
    // Relative to the version folder, so that the same file can be looked for in another version;
    // "x (deleted)" becomes "x" for that purpose.
    fs::path in_uso = eseguibile.lexically_relative(cartella);
    if (const std::string nome = in_uso.filename().string(); nome.ends_with(CANCELLATO))
      in_uso.replace_filename(nome.substr(0, nome.size() - CANCELLATO.size()));
    return Installazione{radice, cartella.filename().string(),
                         dal_lanciatore(radice).value_or(in_uso), in_uso};
  }
  return std::nullopt;
}

// Nothing the user runs changes until the link is switched: the steps before it work on a new
// folder or can be reversed by `disfa`.
std::expected<Installata, FalloInstallazione> installa_versione(const Installazione& inst,
                                                                const Versione& versione,
                                                                const fs::path& archivio,
                                                                const LimitiArchivio& limiti,
                                                                std::string_view piattaforma) {
  const std::string nome = versione.testo();
  // The folder of the running version is never replaced: the exchange below would move the files
  // in use aside and then delete them.
  if (nome == inst.versione_in_uso) return fallo(ErroreInstallazione::Disco);
  const fs::path versioni = inst.radice / CARTELLA_VERSIONI;
  const fs::path corrente = inst.radice / COLLEGAMENTO_CORRENTE;
  const std::string caso = casuale::id_casuale();
  // Made inside the versions folder so that the later rename stays on one file system; the name,
  // such as ".1.2.0.nuova-<32 hex>", is one pulisci_avanzi recognises after a kill.
  const fs::path nuova = versioni / ("." + nome + std::string(NUOVA) + caso);
  const fs::path destinazione = versioni / nome;
  std::error_code ec;

  if (auto spacchettato = spacchetta(archivio, nuova, limiti, Forma::UnaCartella,
                                     cartella_rilascio(versione, piattaforma));
      !spacchettato)
    return std::unexpected(FalloInstallazione{ErroreInstallazione::Pacchetto, spacchettato.error()});
  // Both the launcher's target and the file now running must exist in the new version, checked
  // before anything in place is touched.
  if (!eseguibile_regolare(nuova / inst.eseguibile_relativo) ||
      (!inst.in_uso_relativo.empty() && !eseguibile_regolare(nuova / inst.in_uso_relativo))) {
    fs::remove_all(nuova, ec);
    return fallo(ErroreInstallazione::SenzaEseguibile);
  }
  // Read before the switch, after which the link no longer tells which version was selected.
  const auto precedente = versione_corrente(inst.radice);

  // A folder of the same version (installed by hand, maybe current already) is exchanged with the
  // new one in one step, so `corrente` never leads to a missing folder; afterwards `nuova` holds
  // the old one.
  const bool cera = fs::exists(fs::symlink_status(destinazione, ec));
  if (cera) {
    if (!scambia(nuova, destinazione)) {
      fs::remove_all(nuova, ec);
      return fallo(ErroreInstallazione::Disco);
    }
  } else {
    fs::rename(nuova, destinazione, ec);
    if (ec) {
      fs::remove_all(nuova, ec);
      return fallo(ErroreInstallazione::Disco);
    }
  }
  // Takes back the step above when the link cannot be switched. After an exchange the old folder
  // returns to its name first; if that fails nothing is deleted, because `nuova` then still holds
  // the old version.
  const auto disfa = [&] {
    std::error_code e;
    if (cera && scambia(nuova, destinazione))
      fs::remove_all(nuova, e);
    else if (!cera)
      fs::remove_all(destinazione, e);
  };
  // A symlink cannot be created over an existing one, so it is made under a temporary name and
  // renamed over `corrente`. Its target is relative, as versione_corrente expects, and keeps
  // working if the root is moved.
  const fs::path collegamento = inst.radice / (std::string(COLLEGAMENTO_NUOVO) + caso);
  fs::create_symlink(fs::path(CARTELLA_VERSIONI) / nome, collegamento, ec);
  // The switch: one rename(2). It fails, leaving everything as it was, if `corrente` has become a
  // folder.
  if (!ec) fs::rename(collegamento, corrente, ec);
  if (ec) {
    fs::remove(collegamento, ec);
    disfa();
    return fallo(ErroreInstallazione::Disco);
  }
  // Only now, with the link switched, can the replaced folder of the same version go.
  if (cera) fs::remove_all(nuova, ec);
  // The running version and the one selected before may differ. Running 1.0.0 with `corrente` at
  // 1.1.0 and installing 1.2.0 keeps both and removes 0.9.0.
  std::set<std::string> tieni{inst.versione_in_uso};
  if (precedente) tieni.insert(*precedente);
  togli_vecchie(versioni, versione, tieni);
  return Installata{destinazione, destinazione / inst.eseguibile_relativo, {}};
}

void pulisci_avanzi(const Installazione& inst) {
  std::error_code ec;
  const auto corrente = versione_corrente(inst.radice);
  std::vector<fs::path> avanzi;
  const fs::path versioni = inst.radice / CARTELLA_VERSIONI;
  for (fs::directory_iterator i(versioni, ec), fine; !ec && i != fine; i.increment(ec)) {
    const std::string nome = i->path().filename().string();
    // When `corrente` cannot be read the optional is empty and equals no name, so only the other
    // tests apply.
    if (!nome.starts_with('.') || nome == corrente || nome == inst.versione_in_uso) continue;
    if (nome_temporaneo(nome, NUOVA) || nome_temporaneo(nome, VECCHIA)) avanzi.push_back(i->path());
  }
  ec.clear();
  for (fs::directory_iterator i(inst.radice, ec), fine; !ec && i != fine; i.increment(ec)) {
    const std::string nome = i->path().filename().string();
    // Only symlinks are taken here; a regular file or folder that happens to bear such a name
    // stays.
    if (nome.starts_with(COLLEGAMENTO_NUOVO) && nome_temporaneo(nome, COLLEGAMENTO_NUOVO) &&
        i->is_symlink(ec))
      avanzi.push_back(i->path());
  }
  // remove_all deletes a symlink itself and not what it leads to, so a leftover link does not take
  // a version folder with it.
  for (const auto& p : avanzi) fs::remove_all(p, ec);
}

}  // namespace tarno::updates
