// The system layer on POSIX (Linux).
#include "sistema.hpp"
#include "tarno/files/lettura.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "tarno/sistema/descrittore.hpp"

namespace tarno::files::sistema {
namespace {

// Reads errno, so it has to run right after the failed call: any system call in between may
// overwrite the code.
std::error_code ultimo_errore() noexcept { return {errno, std::system_category()}; }

using tarno::sistema::Descrittore;

// Owns one open folder listing.
struct PoliticaElenco {
  // Null is what opendir gives on failure, so its result can go straight into an Elenco and be
  // tested afterwards.
  static constexpr DIR* nessuna() noexcept { return nullptr; }
  static constexpr bool valida(DIR* d) noexcept { return d != nullptr; }
  // closedir also closes the descriptor that dirfd returns for the listing.
  static void rilascia(DIR* d) noexcept { ::closedir(d); }
};
using Elenco = tarno::sistema::Maniglia<DIR*, PoliticaElenco>;

// Gives the bare descriptor, or a negative value with errno set; the caller has to wrap it at
// once. `modo` counts only when `flag` creates a file, and the process's mask is taken from it.
int apri(const std::filesystem::path& p, int flag, mode_t modo = 0) noexcept {
  int fd;
  do {
    // O_CLOEXEC goes in with the opening itself: set afterwards, a program started by another
    // thread in between would inherit the descriptor.
    fd = ::open(p.c_str(), flag | O_CLOEXEC, modo);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

Orario adesso() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  // Wall-clock time, on the same scale as the st_mtim values of elenca_file, so the two can be
  // compared; it can jump when the system clock is set.
  return {static_cast<std::int64_t>(t.tv_sec), static_cast<std::int32_t>(t.tv_nsec)};
}

std::uint64_t id_processo() noexcept { return static_cast<std::uint64_t>(::getpid()); }

std::expected<void, std::error_code> sincronizza_file(const std::filesystem::path& percorso) {
  // A fresh descriptor is enough, since flushing concerns the file and not the descriptor that
  // wrote it. With O_NONBLOCK a FIFO without a reader fails here instead of blocking.
  Descrittore f(apri(percorso, O_WRONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!f.valida()) return std::unexpected(ultimo_errore());
  if (auto s = tarno::sistema::sincronizza(f.get()); !s) return s;
  // Closing can be the first to report a failed write, so its result is returned too.
  return f.chiudi();
}

void sincronizza_cartella(const std::filesystem::path& cartella) noexcept {
  // The parent path of a bare file name is empty, and open("") fails: the current folder stands in
  // for it.
  Descrittore d(apri(cartella.empty() ? std::filesystem::path(".") : cartella,
                     O_RDONLY | O_DIRECTORY));
  if (d.valida()) (void)tarno::sistema::sincronizza(d.get());
}

// O_NONBLOCK: opening a FIFO must not wait for a writer; it changes nothing for regular files.
int apri_in_lettura(const std::filesystem::path& percorso) noexcept {
  return apri(percorso, O_RDONLY | O_NONBLOCK);
}

// The size of the file `f` just opened (errno still from its opening when that failed), when
// it is a regular file within `massimo`.
std::expected<std::uint64_t, std::error_code> dimensione_regolare(const Descrittore& f, std::uint64_t massimo) {
  if (!f.valida()) return std::unexpected(ultimo_errore());
  struct stat st {};
  // Asked of the descriptor, not the path: kind and size belong to the file that was opened, even
  // if its name now leads elsewhere.
  if (::fstat(f.get(), &st) != 0) return std::unexpected(ultimo_errore());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // The sign is tested before the cast, which would turn -1 into the largest 64-bit value. The
  // limit is inclusive: with `massimo` 100, 100 bytes pass and 101 fail.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > massimo) {
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::uint64_t, std::error_code> dimensione_leggibile(const std::filesystem::path& percorso,
                                                                 std::uint64_t massimo) {
  Descrittore f(apri_in_lettura(percorso));
  return dimensione_regolare(f, massimo);
}

std::expected<void, std::error_code> aggiorna_orario(const std::filesystem::path& percorso) {
  // No O_NOFOLLOW here, unlike sincronizza_file: through a link, the target's time is set.
  Descrittore f(apri(percorso, O_WRONLY | O_NONBLOCK));
  if (!f.valida()) return std::unexpected(ultimo_errore());
  // A null pointer sets the access time as well as the last-write time.
  if (::futimens(f.get(), nullptr) != 0) return std::unexpected(ultimo_errore());
  return {};
}

std::expected<std::vector<FileElencato>, std::error_code> elenca_file(
    const std::filesystem::path& cartella) {
  Elenco elenco(::opendir(cartella.c_str()));
  if (elenco.get() == nullptr) return std::unexpected(ultimo_errore());
  // Owned by `elenco`, never closed on its own. Names looked up through it stay in this folder
  // even if its path is renamed meanwhile.
  const int dfd = ::dirfd(elenco.get());
  std::vector<FileElencato> file;
  for (;;) {
    // readdir returns null both at the end and on error, and only errno tells them apart. It is
    // cleared each round because a failed fstatat below leaves its own code there.
    errno = 0;
    const dirent* e = ::readdir(elenco.get());
    if (e == nullptr) {
      if (errno != 0) return std::unexpected(ultimo_errore());
      break;
    }
    // The listing's own type saves a stat for folders and links; DT_UNKNOWN falls through.
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    // Decides for DT_UNKNOWN entries, and catches a name that changed kind since it was listed.
    if (!S_ISREG(st.st_mode)) continue;
    file.push_back({std::filesystem::path(e->d_name), static_cast<std::uint64_t>(st.st_size),
                    Orario{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                           static_cast<std::int32_t>(st.st_mtim.tv_nsec)}});
  }
  return file;
}

void elimina_file(const std::filesystem::path& percorso) noexcept { ::unlink(percorso.c_str()); }

std::expected<Destinazione, std::error_code> esamina_destinazione(const std::filesystem::path& percorso) {
  struct stat st {};
  if (::stat(percorso.c_str(), &st) != 0) {
    // A link whose target is missing also gives ENOENT, so it counts as not existing.
    if (errno == ENOENT) return Destinazione{};
    return std::unexpected(ultimo_errore());
  }
  Destinazione d;
  d.esiste = true;
  d.regolare = S_ISREG(st.st_mode);
  // AT_EACCESS checks the effective user, as open does; without it the real user would be checked.
  d.scrivibile = ::faccessat(AT_FDCWD, percorso.c_str(), W_OK, AT_EACCESS) == 0;
  // Drops the file-type bits: 0100644 becomes 0644.
  d.permessi = static_cast<std::uint32_t>(st.st_mode & 07777);
  return d;
}

std::expected<FileAperto, std::error_code> crea_esclusivo(const std::filesystem::path& percorso,
                                                          std::optional<std::uint32_t> permessi) {
  // Read too: the end of a save reads back what its filler wrote (a glb's header).
  FileAperto f(apri(percorso, O_RDWR | O_CREAT | O_EXCL, 0666));
  if (!f) return std::unexpected(ultimo_errore());
  // The mask does not touch fchmod: with mask 022, a wanted 0664 would come out of open as 0644.
  if (permessi && ::fchmod(f.get(), static_cast<mode_t>(*permessi)) != 0) {
    // Saved before unlink, which may change errno.
    const auto errore = ultimo_errore();
    ::unlink(percorso.c_str());
    return std::unexpected(errore);
  }
  return f;
}

std::expected<FileAperto, std::error_code> crea_senza_nome() {
  std::error_code ec;
  auto cartella = std::filesystem::temp_directory_path(ec);
  if (ec) cartella = "/tmp";
  // O_TMPFILE takes the folder, not a file name; O_EXCL with it means the file can never be given
  // a name later.
  FileAperto f(apri(cartella, O_RDWR | O_TMPFILE | O_EXCL, 0600));
  if (f) return f;
  // A file system without unnamed files: a name of our own, removed at once.
  std::string modello = (cartella / "tarno-salvataggio-XXXXXX").string();
  // Writes the chosen name over the X's in `modello`, which unlink then uses.
  const int fd = ::mkostemp(modello.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(ultimo_errore());
  ::unlink(modello.c_str());
  return FileAperto(fd);
}

std::expected<void, std::error_code> sostituisci_contenuto(const std::filesystem::path& percorso, const FileAperto& da) {
  FileAperto f(apri(percorso, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!f) return std::unexpected(ultimo_errore());
  const auto bersaglio = f.stato();
  if (!bersaglio) return std::unexpected(bersaglio.error());
  if (!bersaglio->regolare) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  // Asked before the truncation, so a source that cannot be examined leaves the target untouched.
  const auto sorgente = da.stato();
  if (!sorgente) return std::unexpected(sorgente.error());
  // From here on a failure can leave the target empty or partly written; the content is still in
  // `da`.
  if (::ftruncate(f.get(), 0) != 0) return std::unexpected(ultimo_errore());
  if (auto copiato = tarno::sistema::copia_contenuto(da, f, sorgente->byte); !copiato) return copiato;
  if (auto s = f.sincronizza(); !s) return s;
  return f.chiudi_riferendo();
}

std::expected<void, std::error_code> rinomina(const std::filesystem::path& da, const std::filesystem::path& a) {
  // Works only within one file system, hence the same folder. The new name is sure to be on the
  // disk only after sincronizza_cartella.
  if (::rename(da.c_str(), a.c_str()) != 0) return std::unexpected(ultimo_errore());
  return {};
}

}  // namespace tarno::files::sistema

namespace tarno::files {

std::expected<std::vector<std::uint8_t>, std::error_code> leggi_file(const std::filesystem::path& percorso,
                                                                     std::uint64_t massimo) {
  using namespace sistema;
  Descrittore f(apri_in_lettura(percorso));
  const auto dimensione = dimensione_regolare(f, massimo);
  if (!dimensione) return std::unexpected(dimensione.error());
  // Allocated only after the check against `massimo`, which bounds the memory taken. Bytes
  // appended after that check are not read: a file of 10 that grows to 15 gives 10.
  std::vector<std::uint8_t> dati(static_cast<std::size_t>(*dimensione));
  // A file cut short meanwhile fails (io_error).
  if (auto letti = tarno::sistema::leggi_esatti_a(f.get(), dati, 0); !letti) return std::unexpected(letti.error());
  return dati;
}

}  // namespace tarno::files
