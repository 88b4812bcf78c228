/*
 * Unpacks a gzip-compressed tar into a folder it creates itself, and removes that folder again if
 * any entry is refused. Each entry's name is split into components, stripped of the top-level
 * folder when the form asks for it, and checked against an inventory of what was unpacked before
 * it; only then is anything written. The inventory also records the symbolic links, whose targets
 * are followed together after the last entry. Sizes and the number of entries are limited along
 * the way, and the first refusal ends the work.
 */
#include "tarno/updates/archivio.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace tarno::updates {
namespace {

namespace fs = std::filesystem;

struct ChiudiArchivio {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archivio = std::unique_ptr<archive, ChiudiArchivio>;

using Componenti = std::vector<std::string>;

// Joins components into the one spelling used as inventory key: {"bin", "x"} gives "bin/x", an
// empty list "".
std::string unisci(const Componenti& c) {
  std::string s;
  for (const auto& parte : c) {
    if (!s.empty()) s += '/';
    s += parte;
  }
  return s;
}

// The components of an entry's name: relative, no "..", "." and empty parts dropped.
std::optional<Componenti> componenti(std::string_view nome) {
  // An empty list and no list mean different things to the caller: "./" gives an empty list, the
  // destination itself, while "/x" and "a/../b" give nothing and are refused. "a//./b/" gives
  // {"a", "b"}.
  if (nome.empty() || nome.front() == '/') return std::nullopt;
  Componenti c;
  while (!nome.empty()) {
    const auto barra = nome.find('/');
    const auto parte = nome.substr(0, barra);
    nome.remove_prefix(barra == std::string_view::npos ? nome.size() : barra + 1);
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") return std::nullopt;
    c.emplace_back(parte);
  }
  return c;
}

// What has been unpacked so far, by name relative to the destination.
class Inventario {
 public:
  bool preso(const std::string& nome) const { return nomi_.contains(nome); }
  bool file(const std::string& nome) const { return file_.contains(nome); }
  void aggiungi(const std::string& nome) { nomi_.insert(nome); }
  void aggiungi_file(const std::string& nome) {
    nomi_.insert(nome);
    file_.insert(nome);
  }
  void aggiungi_collegamento(const std::string& nome, std::string destinazione) {
    // A link is known as a name but not as a file, so a later hard link to it is refused.
    nomi_.insert(nome);
    collegamenti_.emplace(nome, std::move(destinazione));
  }
  // True when a proper prefix of `c` is a symbolic link of the package.
  bool sotto_collegamento(const Componenti& c) const {
    Componenti prefisso;
    // The last component is left out: for "a/b/c" the prefixes "a" and "a/b" are looked up. The
    // entry's own name is the business of `preso`.
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
      prefisso.push_back(c[i]);
      if (collegamenti_.contains(unisci(prefisso))) return true;
    }
    return false;
  }
  // Follows every symbolic link of the package as the system would, by the links' own texts:
  // true when each one ends inside the destination (the end itself may not exist).
  bool collegamenti_interni() const {
    for (const auto& [nome, destinazione] : collegamenti_) {
      // The name was built by `unisci` from accepted components, so it parses again. A link's text
      // is relative to the folder that holds the link, hence the last component goes.
      Componenti cartella = *componenti(nome);
      cartella.pop_back();
      int salti = 0;
      if (!risolvi(cartella, destinazione, salti)) return false;
    }
    return true;
  }

 private:
  static constexpr int MASSIMO_SALTI = 40;

  // Walks `testo` from the folder `posizione`; false when it leaves the destination, is
  // absolute, or follows more than MASSIMO_SALTI links.
  bool risolvi(Componenti& posizione, std::string_view testo, int& salti) const {
    // `posizione` is the folder reached so far, relative to the destination, and is changed in
    // place. For a link "a/b" with text "../c" it goes from {"a"} to {} and then {"c"}, which is
    // inside; with "../../c" the second ".." finds it empty and the walk fails.
    if (testo.starts_with('/')) return false;
    while (!testo.empty()) {
      const auto barra = testo.find('/');
      const auto parte = testo.substr(0, barra);
      testo.remove_prefix(barra == std::string_view::npos ? testo.size() : barra + 1);
      if (parte.empty() || parte == ".") continue;
      if (parte == "..") {
        if (posizione.empty()) return false;
        posizione.pop_back();
        continue;
      }
      posizione.emplace_back(parte);
      const auto collegamento = collegamenti_.find(unisci(posizione));
      if (collegamento == collegamenti_.end()) continue;
      // The count is shared by the whole walk of one link, nested links included. It is also what
      // ends a loop: a link "x" to "x" is refused on its 41st jump.
      if (++salti > MASSIMO_SALTI) return false;
      // The link's name is replaced by its target, walked from the folder holding the link. A ".."
      // that follows then climbs from the target, as it does in the file system.
      posizione.pop_back();
      if (!risolvi(posizione, collegamento->second, salti)) return false;
    }
    return true;
  }

  // Every entry unpacked, of whatever kind. Parent folders created only implicitly are not listed,
  // so their own entry may still come later.
  std::set<std::string> nomi_;
  // Regular files and hard links to them: the only valid targets of a hard link.
  std::set<std::string> file_;
  // Each symbolic link's name and its text as the archive gives it.
  std::map<std::string, std::string> collegamenti_;
};

std::unexpected<VoceRifiutata> rifiuta(ErroreArchivio e, std::string nome = {}) {
  return std::unexpected(VoceRifiutata{e, std::move(nome)});
}

std::expected<void, VoceRifiutata> scrivi_file(archive* a, const fs::path& percorso,
                                               const std::string& nome, std::uint64_t& totale,
                                               const LimitiArchivio& limiti) {
  // noreplace: never opens anything that is already there (a link included).
  std::ofstream out(percorso, std::ios::binary | std::ios::noreplace);
  if (!out) return rifiuta(ErroreArchivio::Scrittura, nome);
  std::array<char, 1 << 16> blocco;
  std::uint64_t scritti = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, blocco.data(), blocco.size());
    if (n < 0) return rifiuta(ErroreArchivio::Lettura, nome);
    if (n == 0) break;
    const auto byte = static_cast<std::uint64_t>(n);
    scritti += byte;
    totale += byte;
    // Counts the bytes really unpacked, whatever size the header declares, and stops before
    // writing the block that passes a limit. `totale` runs on across all the files of the archive.
    if (scritti > limiti.massimo_voce || totale > limiti.massimo_totale)
      return rifiuta(ErroreArchivio::Dimensione, nome);
    if (!out.write(blocco.data(), n)) return rifiuta(ErroreArchivio::Scrittura, nome);
  }
  // Closing flushes the buffer, so a full disk may show only here; the state is tested after it.
  out.close();
  if (!out) return rifiuta(ErroreArchivio::Scrittura, nome);
  return {};
}

// In the UnaCartella form: the name without its top-level folder, which must be the same for
// every entry (the first entry fixes it). Nothing for a name outside it.
std::optional<Componenti> dentro_la_cartella(Componenti parti, std::optional<std::string>& cartella) {
  // An empty list is passed through without fixing the folder, so a leading "./" entry does no
  // harm. With "v/bin/x" first, the folder becomes "v" and the result is {"bin", "x"}; a later
  // "w/y" is refused.
  if (parti.empty()) return parti;
  if (!cartella) cartella = parti.front();
  if (parti.front() != *cartella) return std::nullopt;
  parti.erase(parti.begin());
  return parti;
}

std::expected<void, VoceRifiutata> spacchetta_in(const fs::path& archivio, const fs::path& radice,
                                                 const LimitiArchivio& limiti, Forma forma,
                                                 std::string_view attesa) {
  const Archivio a(archive_read_new());
  if (!a) return rifiuta(ErroreArchivio::Lettura);
  if (archive_read_support_filter_gzip(a.get()) != ARCHIVE_OK ||
      archive_read_support_format_tar(a.get()) != ARCHIVE_OK ||
      archive_read_open_filename(a.get(), archivio.c_str(), 1 << 16) != ARCHIVE_OK)
    return rifiuta(ErroreArchivio::Lettura);

  Inventario inventario;
  // The top-level folder of the UnaCartella form: the one asked for, or the first entry's.
  std::optional<std::string> cartella;
  if (!attesa.empty()) cartella = std::string(attesa);
  std::uint64_t totale = 0;
  std::size_t voci = 0;
  std::error_code ec;
  for (;;) {
    archive_entry* voce = nullptr;
    const int esito = archive_read_next_header(a.get(), &voce);
    if (esito == ARCHIVE_EOF) break;
    // Libarchive's warnings are refused as well as its errors.
    if (esito != ARCHIVE_OK) return rifiuta(ErroreArchivio::Lettura);
    if (++voci > limiti.massimo_voci) return rifiuta(ErroreArchivio::Dimensione);
    const char* grezzo = archive_entry_pathname(voce);
    const std::string nome = grezzo ? grezzo : "";
    auto parti = componenti(nome);
    if (parti && forma == Forma::UnaCartella) parti = dentro_la_cartella(std::move(*parti), cartella);
    if (!parti) return rifiuta(ErroreArchivio::Nome, nome);
    const auto tipo = archive_entry_filetype(voce);
    if (parti->empty()) {  // "./" or the top-level folder: the destination itself
      if (tipo == AE_IFDIR) continue;
      return rifiuta(ErroreArchivio::Nome, nome);
    }
    const std::string relativo = unisci(*parti);
    // Compared in normalised form, so "a" and "./a" are the same name and the second is refused.
    if (inventario.preso(relativo)) return rifiuta(ErroreArchivio::Nome, nome);
    // Must come before the parent folders are created and the entry is written, because both would
    // follow a link already on disk.
    if (inventario.sotto_collegamento(*parti)) return rifiuta(ErroreArchivio::Collegamento, nome);
    // An early refusal by the declared size, before a file is created; the count in `scrivi_file`
    // is the one that binds.
    if (archive_entry_size_is_set(voce) && archive_entry_size(voce) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(voce)) > limiti.massimo_voce)
      return rifiuta(ErroreArchivio::Dimensione, nome);

    const fs::path percorso = radice / fs::path(relativo);
    fs::create_directories(percorso.parent_path(), ec);
    if (ec) return rifiuta(ErroreArchivio::Scrittura, nome);

    // Tested before the entry's type. The target is a name inside the archive, stripped like any
    // other, and must be a file already unpacked, so a hard link that precedes its file is
    // refused.
    if (const char* fisso = archive_entry_hardlink(voce)) {
      auto bersaglio = componenti(fisso);
      if (bersaglio && forma == Forma::UnaCartella)
        bersaglio = dentro_la_cartella(std::move(*bersaglio), cartella);
      if (!bersaglio || bersaglio->empty() || !inventario.file(unisci(*bersaglio)) ||
          inventario.sotto_collegamento(*bersaglio))
        return rifiuta(ErroreArchivio::Collegamento, nome);
      fs::create_hard_link(radice / fs::path(unisci(*bersaglio)), percorso, ec);
      if (ec) return rifiuta(ErroreArchivio::Scrittura, nome);
      inventario.aggiungi_file(relativo);
      continue;
    }
    // Only whether some execute bit is set survives: 0750 becomes 0755 and 0640 becomes 0644, and
    // set-user-id bits are dropped.
    const bool eseguibile = (archive_entry_perm(voce) & 0111) != 0;
    switch (tipo) {
      case AE_IFDIR:
        fs::create_directory(percorso, ec);
        // A folder that already exists, made as the parent of an earlier entry, gives no error and
        // is accepted. The status is read without following links.
        if (ec || !fs::is_directory(fs::symlink_status(percorso)))
          return rifiuta(ErroreArchivio::Scrittura, nome);
        inventario.aggiungi(relativo);
        break;
      case AE_IFREG: {
        auto scritto = scrivi_file(a.get(), percorso, nome, totale, limiti);
        if (!scritto) return scritto;
        fs::permissions(percorso,
                        eseguibile ? fs::perms(0755) : fs::perms(0644), ec);
        if (ec) return rifiuta(ErroreArchivio::Scrittura, nome);
        inventario.aggiungi_file(relativo);
        break;
      }
      case AE_IFLNK: {
        const char* verso = archive_entry_symlink(voce);
        // Only empty and absolute texts are refused here; where a relative one leads may depend on
        // links still to come.
        if (!verso || !*verso || *verso == '/') return rifiuta(ErroreArchivio::Collegamento, nome);
        fs::create_symlink(fs::path(verso), percorso, ec);
        if (ec) return rifiuta(ErroreArchivio::Scrittura, nome);
        inventario.aggiungi_collegamento(relativo, verso);
        break;
      }
      default:
        return rifiuta(ErroreArchivio::Tipo, nome);
    }
  }
  // Checked once every link exists: a chain of links, each harmless alone, may still lead out.
  if (!inventario.collegamenti_interni()) return rifiuta(ErroreArchivio::Collegamento);
  return {};
}

}  // namespace

std::expected<void, VoceRifiutata> spacchetta(const fs::path& archivio,
                                              const fs::path& destinazione,
                                              const LimitiArchivio& limiti, Forma forma,
                                              std::string_view cartella) {
  std::error_code ec;
  // The destination must not exist yet. Returning here, before the cleanup below, leaves a folder
  // that was already there untouched.
  if (!fs::create_directory(destinazione, ec) || ec) return rifiuta(ErroreArchivio::Scrittura);
  // Starts as a refusal, so an exception thrown while unpacking counts as a write failure and
  // reaches the cleanup.
  std::expected<void, VoceRifiutata> esito = rifiuta(ErroreArchivio::Scrittura);
  try {
    esito = spacchetta_in(archivio, destinazione, limiti, forma, cartella);
  } catch (const std::exception&) {
  }
  if (!esito) fs::remove_all(destinazione, ec);
  return esito;
}

}  // namespace tarno::updates
