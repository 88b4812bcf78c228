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

#include "tarno/posix/descrittore.hpp"

namespace tarno::files::sistema {
namespace {

std::error_code ultimo_errore() noexcept { return {errno, std::system_category()}; }

using posix::Descrittore;

// Owns one open folder listing.
class Elenco {
 public:
  explicit Elenco(DIR* d) noexcept : d_(d) {}
  Elenco(const Elenco&) = delete;
  Elenco& operator=(const Elenco&) = delete;
  ~Elenco() {
    if (d_ != nullptr) ::closedir(d_);
  }
  DIR* get() const noexcept { return d_; }

 private:
  DIR* d_;
};

int apri(const std::filesystem::path& p, int flag, mode_t modo = 0) noexcept {
  int fd;
  do {
    fd = ::open(p.c_str(), flag | O_CLOEXEC, modo);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

constexpr std::size_t BLOCCO_MAX = std::size_t{1} << 30;  // one read or write call at most

}  // namespace

Orario adesso() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return {static_cast<std::int64_t>(t.tv_sec), static_cast<std::int32_t>(t.tv_nsec)};
}

std::uint64_t id_processo() noexcept { return static_cast<std::uint64_t>(::getpid()); }

std::expected<void, std::error_code> sincronizza_file(const std::filesystem::path& percorso) {
  Descrittore f(apri(percorso, O_WRONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!f.valido()) return std::unexpected(ultimo_errore());
  while (::fsync(f.get()) != 0) {
    if (errno != EINTR) return std::unexpected(ultimo_errore());
  }
  return f.chiudi();
}

void sincronizza_cartella(const std::filesystem::path& cartella) noexcept {
  Descrittore d(apri(cartella.empty() ? std::filesystem::path(".") : cartella,
                     O_RDONLY | O_DIRECTORY));
  if (!d.valido()) return;
  while (::fsync(d.get()) != 0 && errno == EINTR) {
  }
}

// O_NONBLOCK: opening a FIFO must not wait for a writer; it changes nothing for regular files.
int apri_in_lettura(const std::filesystem::path& percorso) noexcept {
  return apri(percorso, O_RDONLY | O_NONBLOCK);
}

// The size of the file `f` just opened (errno still from its opening when that failed), when
// it is a regular file within `massimo`.
std::expected<std::uint64_t, std::error_code> dimensione_regolare(const Descrittore& f, std::uint64_t massimo) {
  if (!f.valido()) return std::unexpected(ultimo_errore());
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return std::unexpected(ultimo_errore());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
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
  Descrittore f(apri(percorso, O_WRONLY | O_NONBLOCK));
  if (!f.valido()) return std::unexpected(ultimo_errore());
  if (::futimens(f.get(), nullptr) != 0) return std::unexpected(ultimo_errore());
  return {};
}

std::expected<std::vector<FileElencato>, std::error_code> elenca_file(
    const std::filesystem::path& cartella) {
  Elenco elenco(::opendir(cartella.c_str()));
  if (elenco.get() == nullptr) return std::unexpected(ultimo_errore());
  const int dfd = ::dirfd(elenco.get());
  std::vector<FileElencato> file;
  for (;;) {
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
    if (!S_ISREG(st.st_mode)) continue;
    file.push_back({std::filesystem::path(e->d_name), static_cast<std::uint64_t>(st.st_size),
                    Orario{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                           static_cast<std::int32_t>(st.st_mtim.tv_nsec)}});
  }
  return file;
}

void elimina_file(const std::filesystem::path& percorso) noexcept { ::unlink(percorso.c_str()); }

FileAperto& FileAperto::operator=(FileAperto&& o) noexcept {
  if (this != &o) {
    Descrittore vecchio(std::exchange(descrittore_, std::exchange(o.descrittore_, -1)));  // closed here
  }
  return *this;
}

FileAperto::~FileAperto() { Descrittore chiuso(descrittore_); }

std::expected<void, std::error_code> FileAperto::sincronizza_e_chiudi() noexcept {
  Descrittore f(std::exchange(descrittore_, -1));
  if (!f.valido()) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  while (::fsync(f.get()) != 0) {
    if (errno != EINTR) return std::unexpected(ultimo_errore());
  }
  return f.chiudi();
}

std::expected<Destinazione, std::error_code> esamina_destinazione(const std::filesystem::path& percorso) {
  struct stat st {};
  if (::stat(percorso.c_str(), &st) != 0) {
    if (errno == ENOENT) return Destinazione{};
    return std::unexpected(ultimo_errore());
  }
  Destinazione d;
  d.esiste = true;
  d.regolare = S_ISREG(st.st_mode);
  d.scrivibile = ::faccessat(AT_FDCWD, percorso.c_str(), W_OK, AT_EACCESS) == 0;
  d.permessi = static_cast<std::uint32_t>(st.st_mode & 07777);
  return d;
}

std::expected<FileAperto, std::error_code> crea_esclusivo(const std::filesystem::path& percorso,
                                                          std::optional<std::uint32_t> permessi) {
  // Read too: the end of a save reads back what its filler wrote (a glb's header).
  FileAperto f(apri(percorso, O_RDWR | O_CREAT | O_EXCL, 0666));
  if (f.descrittore() < 0) return std::unexpected(ultimo_errore());
  if (permessi && ::fchmod(f.descrittore(), static_cast<mode_t>(*permessi)) != 0) {
    const auto errore = ultimo_errore();
    ::unlink(percorso.c_str());
    return std::unexpected(errore);
  }
  return f;
}

namespace {
void chiudi_maniglia(std::intptr_t maniglia) noexcept { ::close(static_cast<int>(maniglia)); }
}  // namespace

piattaforma::FileAperto FileAperto::per_piattaforma() && noexcept {
  const int fd = std::exchange(descrittore_, -1);
  return fd < 0 ? piattaforma::FileAperto() : piattaforma::FileAperto(fd, &chiudi_maniglia);
}

std::expected<FileAperto, std::error_code> crea_senza_nome() {
  std::error_code ec;
  auto cartella = std::filesystem::temp_directory_path(ec);
  if (ec) cartella = "/tmp";
  FileAperto f(apri(cartella, O_RDWR | O_TMPFILE | O_EXCL, 0600));
  if (f.descrittore() >= 0) return f;
  // A file system without unnamed files: a name of our own, removed at once.
  std::string modello = (cartella / "tarno-salvataggio-XXXXXX").string();
  const int fd = ::mkostemp(modello.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(ultimo_errore());
  ::unlink(modello.c_str());
  return FileAperto(fd);
}

std::expected<void, std::error_code> sincronizza(int descrittore) noexcept {
  while (::fsync(descrittore) != 0) {
    if (errno != EINTR) return std::unexpected(ultimo_errore());
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::error_code> leggi_inizio(int descrittore, std::size_t n) {
  std::vector<std::uint8_t> dati(n);
  std::size_t letti = 0;
  while (letti < n) {
    const ssize_t k = ::pread(descrittore, dati.data() + letti, n - letti, static_cast<off_t>(letti));
    if (k < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ultimo_errore());
    }
    if (k == 0) break;
    letti += static_cast<std::size_t>(k);
  }
  dati.resize(letti);
  return dati;
}

std::expected<void, std::error_code> sostituisci_contenuto(const std::filesystem::path& percorso, int da) {
  Descrittore f(apri(percorso, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!f.valido()) return std::unexpected(ultimo_errore());
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return std::unexpected(ultimo_errore());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  struct stat sorgente {};
  if (::fstat(da, &sorgente) != 0) return std::unexpected(ultimo_errore());
  if (::ftruncate(f.get(), 0) != 0) return std::unexpected(ultimo_errore());
  std::vector<std::uint8_t> blocco(std::size_t{1} << 20);
  off_t posizione = 0;
  while (posizione < sorgente.st_size) {
    const ssize_t k = ::pread(da, blocco.data(), blocco.size(), posizione);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return std::unexpected(ultimo_errore());
    if (k == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    for (ssize_t scritti = 0; scritti < k;) {
      const ssize_t w = ::pwrite(f.get(), blocco.data() + scritti, static_cast<std::size_t>(k - scritti), posizione + scritti);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(ultimo_errore());
      scritti += w;
    }
    posizione += k;
  }
  if (auto s = sincronizza(f.get()); !s) return s;
  return f.chiudi();
}

std::expected<void, std::error_code> scrivi_tutto(int descrittore, std::span<const std::uint8_t> byte) {
  const std::uint8_t* p = byte.data();
  std::size_t resto = byte.size();
  while (resto > 0) {
    const ssize_t n = ::write(descrittore, p, std::min(resto, BLOCCO_MAX));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ultimo_errore());
    }
    p += n;
    resto -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::error_code> rinomina(const std::filesystem::path& da, const std::filesystem::path& a) {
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
  std::vector<std::uint8_t> dati(static_cast<std::size_t>(*dimensione));
  std::size_t letti = 0;
  while (letti < dati.size()) {
    const ssize_t n = ::read(f.get(), dati.data() + letti, std::min(dati.size() - letti, BLOCCO_MAX));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ultimo_errore());
    }
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));  // cut short meanwhile
    letti += static_cast<std::size_t>(n);
  }
  return dati;
}

}  // namespace tarno::files
