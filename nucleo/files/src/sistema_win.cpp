// The system layer on Windows. Files are opened through CreateFileW and handed to the C runtime as
// descriptors (FileAperto keeps one), so that the portable code holds one kind of handle on every
// system. Every file is opened with all three sharing modes: another process reading, writing,
// renaming or deleting it is never refused because of us.
// clang-format off
#include <windows.h>
#include <io.h>
#include <fcntl.h>
// clang-format on

#include <algorithm>
#include <utility>

#include "sistema.hpp"
#include "tarno/casuale/casuale.hpp"
#include "tarno/files/lettura.hpp"

namespace tarno::files::sistema {
namespace {

constexpr DWORD CONDIVISIONE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::size_t BLOCCO_MAX = std::size_t{1} << 30;  // one ReadFile or WriteFile at most
// 100-nanosecond intervals between 1601-01-01 (FILETIME's origin) and 1970-01-01.
constexpr std::int64_t DA_1601_A_1970 = 116444736000000000LL;

// The Windows errors the portable code tells apart, as the portable conditions; the others keep
// their own code.
std::error_code errore(DWORD codice) noexcept {
  switch (codice) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::make_error_code(std::errc::device_or_resource_busy);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_NOT_SAME_DEVICE:
      return std::make_error_code(std::errc::cross_device_link);
    case ERROR_DIRECTORY:
      return std::make_error_code(std::errc::is_a_directory);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return std::make_error_code(std::errc::invalid_argument);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return std::make_error_code(std::errc::not_enough_memory);
    default:
      return {static_cast<int>(codice), std::system_category()};
  }
}
std::error_code ultimo_errore() noexcept { return errore(::GetLastError()); }

// Owns one handle; closes it unless chiudi() already did.
class Maniglia {
 public:
  explicit Maniglia(HANDLE h) noexcept : h_(h) {}
  Maniglia(const Maniglia&) = delete;
  Maniglia& operator=(const Maniglia&) = delete;
  ~Maniglia() {
    if (valido()) ::CloseHandle(h_);
  }
  HANDLE get() const noexcept { return h_; }
  bool valido() const noexcept { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  std::expected<void, std::error_code> chiudi() noexcept {
    const HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
    if (!::CloseHandle(h)) return std::unexpected(ultimo_errore());
    return {};
  }

 private:
  HANDLE h_;
};

// Owns one folder search.
class Ricerca {
 public:
  explicit Ricerca(HANDLE h) noexcept : h_(h) {}
  Ricerca(const Ricerca&) = delete;
  Ricerca& operator=(const Ricerca&) = delete;
  ~Ricerca() {
    if (h_ != INVALID_HANDLE_VALUE) ::FindClose(h_);
  }
  HANDLE get() const noexcept { return h_; }

 private:
  HANDLE h_;
};

HANDLE apri(const std::filesystem::path& p, DWORD accesso, DWORD disposizione, DWORD flag = 0) noexcept {
  return ::CreateFileW(p.c_str(), accesso, CONDIVISIONE, nullptr, disposizione,
                       FILE_ATTRIBUTE_NORMAL | flag, nullptr);
}

Orario da_filetime(const FILETIME& t) noexcept {
  const std::int64_t centinaia =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) -
      DA_1601_A_1970;
  // Floor division: a time before 1970 keeps its nanoseconds non-negative.
  std::int64_t secondi = centinaia / 10'000'000;
  std::int64_t resto = centinaia % 10'000'000;
  if (resto < 0) {
    --secondi;
    resto += 10'000'000;
  }
  return {secondi, static_cast<std::int32_t>(resto * 100)};
}

// A descriptor of the C runtime that owns `h` from now on (closed by _close); -1 on failure, when
// `h` is closed here.
int descrittore_da(HANDLE h) noexcept {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

HANDLE maniglia_di(int descrittore) noexcept {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(descrittore));
}

// The size of the file `f` just opened, when it is a regular file within `massimo`.
std::expected<std::uint64_t, std::error_code> dimensione_regolare(const Maniglia& f, std::uint64_t massimo) {
  if (!f.valido()) return std::unexpected(ultimo_errore());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(f.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(f.get(), &info))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  const std::uint64_t byte = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (byte > massimo) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  return byte;
}

std::expected<void, std::error_code> leggi_tutto(HANDLE h, std::uint8_t* dati, std::size_t n,
                                                 std::size_t& letti) {
  letti = 0;
  while (letti < n) {
    DWORD k = 0;
    if (!::ReadFile(h, dati + letti, static_cast<DWORD>(std::min(n - letti, BLOCCO_MAX)), &k, nullptr))
      return std::unexpected(ultimo_errore());
    if (k == 0) break;
    letti += k;
  }
  return {};
}

// One positional read or write (at `posizione` from the file's start) of at most BLOCCO_MAX bytes,
// as pread and pwrite do elsewhere. The file's own position moves too; nothing here relies on it.
OVERLAPPED a(std::uint64_t posizione) noexcept {
  OVERLAPPED dove{};
  dove.Offset = static_cast<DWORD>(posizione);
  dove.OffsetHigh = static_cast<DWORD>(posizione >> 32);
  return dove;
}
bool leggi_a(HANDLE h, std::uint8_t* dati, std::size_t n, std::uint64_t posizione, DWORD& letti) noexcept {
  OVERLAPPED dove = a(posizione);
  letti = 0;
  if (::ReadFile(h, dati, static_cast<DWORD>(std::min(n, BLOCCO_MAX)), &letti, &dove)) return true;
  return ::GetLastError() == ERROR_HANDLE_EOF;  // at or past the end: nothing read
}
bool scrivi_a(HANDLE h, const std::uint8_t* dati, std::size_t n, std::uint64_t posizione, DWORD& scritti) noexcept {
  OVERLAPPED dove = a(posizione);
  scritti = 0;
  return ::WriteFile(h, dati, static_cast<DWORD>(std::min(n, BLOCCO_MAX)), &scritti, &dove);
}

}  // namespace

Orario adesso() noexcept {
  FILETIME t{};
  ::GetSystemTimePreciseAsFileTime(&t);
  return da_filetime(t);
}

std::uint64_t id_processo() noexcept { return ::GetCurrentProcessId(); }

std::expected<void, std::error_code> sincronizza_file(const std::filesystem::path& percorso) {
  // The link itself is opened, never followed; a link is then refused, as on other systems.
  Maniglia f(apri(percorso, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!f.valido()) return std::unexpected(ultimo_errore());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(f.get(), &info)) return std::unexpected(ultimo_errore());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  if (!::FlushFileBuffers(f.get())) return std::unexpected(ultimo_errore());
  return f.chiudi();
}

void sincronizza_cartella(const std::filesystem::path&) noexcept {
  // Nothing to do: a folder cannot be flushed on Windows, and the rename that put a name in
  // place (rinomina, MOVEFILE_WRITE_THROUGH) returned only once it was on the disk.
}

std::expected<std::uint64_t, std::error_code> dimensione_leggibile(const std::filesystem::path& percorso,
                                                                 std::uint64_t massimo) {
  Maniglia f(apri(percorso, GENERIC_READ, OPEN_EXISTING));
  return dimensione_regolare(f, massimo);
}

std::expected<void, std::error_code> aggiorna_orario(const std::filesystem::path& percorso) {
  Maniglia f(apri(percorso, GENERIC_WRITE, OPEN_EXISTING));
  if (!f.valido()) return std::unexpected(ultimo_errore());
  FILETIME ora{};
  ::GetSystemTimeAsFileTime(&ora);
  if (!::SetFileTime(f.get(), nullptr, nullptr, &ora)) return std::unexpected(ultimo_errore());
  return {};
}

std::expected<std::vector<FileElencato>, std::error_code> elenca_file(
    const std::filesystem::path& cartella) {
  WIN32_FIND_DATAW voce{};
  Ricerca ricerca(::FindFirstFileExW((cartella / L"*").c_str(), FindExInfoBasic, &voce,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (ricerca.get() == INVALID_HANDLE_VALUE) return std::unexpected(ultimo_errore());
  std::vector<FileElencato> file;
  do {
    // Folders and links (reparse points) are left out, as other kinds are elsewhere.
    if (voce.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                 FILE_ATTRIBUTE_DEVICE))
      continue;
    file.push_back({std::filesystem::path(voce.cFileName),
                    (static_cast<std::uint64_t>(voce.nFileSizeHigh) << 32) | voce.nFileSizeLow,
                    da_filetime(voce.ftLastWriteTime)});
  } while (::FindNextFileW(ricerca.get(), &voce));
  if (::GetLastError() != ERROR_NO_MORE_FILES) return std::unexpected(ultimo_errore());
  return file;
}

void elimina_file(const std::filesystem::path& percorso) noexcept { ::DeleteFileW(percorso.c_str()); }

FileAperto& FileAperto::operator=(FileAperto&& o) noexcept {
  if (this != &o) {
    if (descrittore_ >= 0) ::_close(descrittore_);
    descrittore_ = std::exchange(o.descrittore_, -1);
  }
  return *this;
}

FileAperto::~FileAperto() {
  if (descrittore_ >= 0) ::_close(descrittore_);
}

std::expected<void, std::error_code> FileAperto::sincronizza_e_chiudi() noexcept {
  const int fd = std::exchange(descrittore_, -1);
  if (fd < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  std::error_code e;
  if (!::FlushFileBuffers(maniglia_di(fd))) e = ultimo_errore();
  if (::_close(fd) != 0 && !e) e = std::make_error_code(std::errc::io_error);
  if (e) return std::unexpected(e);
  return {};
}

std::expected<Destinazione, std::error_code> esamina_destinazione(const std::filesystem::path& percorso) {
  // No access asked: this works on any file; links are followed.
  Maniglia f(apri(percorso, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!f.valido()) {
    const DWORD codice = ::GetLastError();
    if (codice == ERROR_FILE_NOT_FOUND || codice == ERROR_PATH_NOT_FOUND) return Destinazione{};
    return std::unexpected(errore(codice));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(f.get(), &info)) return std::unexpected(ultimo_errore());
  Destinazione d;
  d.esiste = true;
  d.regolare = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // Whether this user may write it: the access check of opening it for writing (which neither
  // creates nor changes it).
  if (d.regolare) d.scrivibile = Maniglia(apri(percorso, GENERIC_WRITE, OPEN_EXISTING)).valido();
  // Windows keeps no permission bits; these are what a read-only attribute means on other systems.
  d.permessi = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return d;
}

std::expected<FileAperto, std::error_code> crea_esclusivo(const std::filesystem::path& percorso,
                                                          std::optional<std::uint32_t> permessi) {
  // Without write bits the file is made read-only; otherwise it takes the folder's inherited access
  // rules, as every new file does.
  const DWORD attributi = permessi && (*permessi & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
  // Read too: the end of a save reads back what its filler wrote (a glb's header).
  const HANDLE h = ::CreateFileW(percorso.c_str(), GENERIC_READ | GENERIC_WRITE, CONDIVISIONE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | attributi, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(ultimo_errore());
  FileAperto f(descrittore_da(h));
  if (f.descrittore() < 0) {
    ::DeleteFileW(percorso.c_str());
    return std::unexpected(std::make_error_code(std::errc::too_many_files_open));
  }
  return f;
}

namespace {
void chiudi_descrittore(std::intptr_t descrittore) noexcept { ::_close(static_cast<int>(descrittore)); }
}  // namespace

// The platform's owner keeps the C runtime's descriptor, as this layer does (_get_osfhandle gives
// the system's handle).
piattaforma::FileAperto FileAperto::per_piattaforma() && noexcept {
  const int fd = std::exchange(descrittore_, -1);
  return fd < 0 ? piattaforma::FileAperto() : piattaforma::FileAperto(fd, &chiudi_descrittore);
}

std::expected<FileAperto, std::error_code> crea_senza_nome() {
  // Windows has no unnamed files: a name of our own in the temporary folder, created exclusively
  // and deleted by the system when the last handle goes (the file is also never written back to
  // the disk while memory allows).
  wchar_t cartella[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, cartella);
  if (n == 0 || n > MAX_PATH) return std::unexpected(ultimo_errore());
  for (int tentativo = 0; tentativo < 16; ++tentativo) {
    const std::filesystem::path nome =
        std::filesystem::path(cartella) / ("tarno-salvataggio-" + casuale::id_casuale().substr(0, 16));
    const HANDLE h = ::CreateFileW(nome.c_str(), GENERIC_READ | GENERIC_WRITE, CONDIVISIONE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return std::unexpected(ultimo_errore());
    }
    FileAperto f(descrittore_da(h));
    if (f.descrittore() < 0) return std::unexpected(std::make_error_code(std::errc::too_many_files_open));
    return f;
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<void, std::error_code> sincronizza(int descrittore) noexcept {
  const HANDLE h = maniglia_di(descrittore);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  if (!::FlushFileBuffers(h)) return std::unexpected(ultimo_errore());
  return {};
}

std::expected<std::vector<std::uint8_t>, std::error_code> leggi_inizio(int descrittore, std::size_t n) {
  const HANDLE h = maniglia_di(descrittore);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  std::vector<std::uint8_t> dati(n);
  std::size_t letti = 0;
  while (letti < n) {
    DWORD k = 0;
    if (!leggi_a(h, dati.data() + letti, n - letti, letti, k)) return std::unexpected(ultimo_errore());
    if (k == 0) break;
    letti += k;
  }
  dati.resize(letti);
  return dati;
}

std::expected<void, std::error_code> sostituisci_contenuto(const std::filesystem::path& percorso, int da) {
  // A link is opened itself and then refused, as on other systems; nothing here waits on a pipe.
  Maniglia f(apri(percorso, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!f.valido()) return std::unexpected(ultimo_errore());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(f.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(f.get(), &info))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  const HANDLE sorgente = maniglia_di(da);
  LARGE_INTEGER dimensione{};
  if (sorgente == INVALID_HANDLE_VALUE || !::GetFileSizeEx(sorgente, &dimensione))
    return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  // Emptied only now that the new content is whole in `da`.
  FILE_END_OF_FILE_INFO fine{};
  if (!::SetFileInformationByHandle(f.get(), FileEndOfFileInfo, &fine, sizeof fine))
    return std::unexpected(ultimo_errore());
  std::vector<std::uint8_t> blocco(std::size_t{1} << 20);
  std::uint64_t posizione = 0;
  const auto totale = static_cast<std::uint64_t>(dimensione.QuadPart);
  while (posizione < totale) {
    DWORD k = 0;
    if (!leggi_a(sorgente, blocco.data(), blocco.size(), posizione, k)) return std::unexpected(ultimo_errore());
    if (k == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    for (DWORD scritti = 0; scritti < k;) {
      DWORD w = 0;
      if (!scrivi_a(f.get(), blocco.data() + scritti, k - scritti, posizione + scritti, w))
        return std::unexpected(ultimo_errore());
      scritti += w;
    }
    posizione += k;
  }
  if (!::FlushFileBuffers(f.get())) return std::unexpected(ultimo_errore());
  return f.chiudi();
}

std::expected<void, std::error_code> scrivi_tutto(int descrittore, std::span<const std::uint8_t> byte) {
  const HANDLE h = maniglia_di(descrittore);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  while (!byte.empty()) {
    DWORD scritti = 0;
    if (!::WriteFile(h, byte.data(), static_cast<DWORD>(std::min(byte.size(), BLOCCO_MAX)), &scritti,
                     nullptr))
      return std::unexpected(ultimo_errore());
    byte = byte.subspan(scritti);
  }
  return {};
}

std::expected<void, std::error_code> rinomina(const std::filesystem::path& da, const std::filesystem::path& a) {
  // One step that replaces the old file, returning once the change is on the disk. While another
  // writer is replacing the same file, the name is briefly held by its pending delete and the
  // system answers "access denied": that passes as soon as the other writer has run on, so the
  // step is tried again for a bounded while, long enough for a busy machine to schedule it (with
  // several writers of one file on a loaded machine, a quarter of a second was seen to run out). A
  // read-only file or a folder in the way is reported at once; any other denial that stays, after
  // the while.
  constexpr ULONGLONG ATTESA_MASSIMA_MS = 2000;
  const ULONGLONG scadenza = ::GetTickCount64() + ATTESA_MASSIMA_MS;
  for (int tentativo = 0;; ++tentativo) {
    if (::MoveFileExW(da.c_str(), a.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD codice = ::GetLastError();
    if ((codice != ERROR_ACCESS_DENIED && codice != ERROR_SHARING_VIOLATION) || ::GetTickCount64() > scadenza)
      return std::unexpected(errore(codice));
    const DWORD attributi = ::GetFileAttributesW(a.c_str());
    if (attributi != INVALID_FILE_ATTRIBUTES && (attributi & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
      return std::unexpected(errore(codice));
    ::Sleep(tentativo < 8 ? 0 : 1);
  }
}

}  // namespace tarno::files::sistema

namespace tarno::files {

std::expected<std::vector<std::uint8_t>, std::error_code> leggi_file(const std::filesystem::path& percorso,
                                                                     std::uint64_t massimo) {
  using namespace sistema;
  Maniglia f(apri(percorso, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  const auto dimensione = dimensione_regolare(f, massimo);
  if (!dimensione) return std::unexpected(dimensione.error());
  std::vector<std::uint8_t> dati(static_cast<std::size_t>(*dimensione));
  std::size_t letti = 0;
  if (auto r = leggi_tutto(f.get(), dati.data(), dati.size(), letti); !r) return std::unexpected(r.error());
  if (letti != dati.size()) return std::unexpected(std::make_error_code(std::errc::io_error));  // cut short
  return dati;
}

}  // namespace tarno::files
