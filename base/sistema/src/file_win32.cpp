// Windows: the open file is a kernel HANDLE. Positional reads and writes pass the offset in an
// OVERLAPPED on a handle opened for synchronous work: the call waits, and the file's own position
// is not relied on.
#include <windows.h>

#include <algorithm>

#include "tarno/sistema/file.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::sistema {
namespace {

// It fits in a DWORD, so after std::min the casts of the sizes below cannot truncate.
constexpr std::size_t BLOCCO_MAX = std::size_t{1} << 30;  // one ReadFile or WriteFile at most
// 100-nanosecond intervals between 1601-01-01 (FILETIME's origin) and 1970-01-01.
constexpr std::int64_t DA_1601_A_1970 = 116444736000000000LL;

// The offset travels as two 32-bit halves: 5 GiB (0x140000000) gives OffsetHigh 1 and Offset
// 0x40000000. The event stays null from the zero initialisation.
OVERLAPPED a(std::uint64_t posizione) noexcept {
  OVERLAPPED dove{};
  dove.Offset = static_cast<DWORD>(posizione);
  dove.OffsetHigh = static_cast<DWORD>(posizione >> 32);
  return dove;
}

std::error_code nessun_file() noexcept { return std::make_error_code(std::errc::bad_file_descriptor); }

}  // namespace

std::error_code errore_win32(DWORD codice) noexcept {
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
    // Another opener's sharing mode or a locked range: the file is there but in use, which callers
    // can tell apart from a denied permission.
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
    case ERROR_INVALID_HANDLE:
      return nessun_file();
    // The code is kept as it is, so its number and the system's message for it are not lost.
    default:
      return {static_cast<int>(codice), std::system_category()};
  }
}

std::error_code ultimo_errore() noexcept { return errore_win32(::GetLastError()); }

Orario da_filetime(const FILETIME& t) noexcept {
  // The halves are joined as unsigned, so the low one is not sign-extended over the high one; only
  // then is the origin moved to 1970, where earlier times become negative.
  const std::int64_t centinaia =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) -
      DA_1601_A_1970;
  // Floor division: a time before 1970 keeps its nanoseconds non-negative.
  std::int64_t secondi = centinaia / 10'000'000;
  std::int64_t resto = centinaia % 10'000'000;
  // One unit before 1970 is centinaia -1: division gives 0 and remainder -1, corrected here to
  // second -1 and 9'999'999 units, that is 999'999'900 ns.
  if (resto < 0) {
    --secondi;
    resto += 10'000'000;
  }
  return {secondi, static_cast<std::int32_t>(resto * 100)};
}

void PoliticaManiglia::rilascia(void* h) noexcept { ::CloseHandle(h); }

// Unlike rilascia, this reports a failed close to the caller.
std::expected<void, std::error_code> PoliticaManiglia::chiudi(void* h) noexcept {
  if (!::CloseHandle(h)) return std::unexpected(ultimo_errore());
  return {};
}

// One ReadFile, so the count may be less than asked; leggi_fino_a loops over it. The handle is
// checked first, so an invalid one gives bad_file_descriptor without a system call.
std::expected<std::size_t, std::error_code> leggi_a(void* file, std::span<std::uint8_t> dati,
                                                    std::uint64_t posizione) noexcept {
  if (!PoliticaManiglia::valida(file)) return std::unexpected(nessun_file());
  OVERLAPPED dove = a(posizione);
  DWORD letti = 0;
  if (::ReadFile(file, dati.data(), static_cast<DWORD>(std::min(dati.size(), BLOCCO_MAX)), &letti, &dove))
    return letti;
  // With an OVERLAPPED, a read that starts at the end fails with this code instead of succeeding
  // with 0 bytes. Turning it into 0 gives the same end-of-file signal as pread, on which
  // leggi_fino_a stops.
  if (::GetLastError() == ERROR_HANDLE_EOF) return 0;  // at or past the end: nothing read
  return std::unexpected(ultimo_errore());
}

std::expected<void, std::error_code> scrivi_tutto_a(void* file, std::span<const std::uint8_t> dati,
                                                    std::uint64_t posizione) noexcept {
  if (!PoliticaManiglia::valida(file)) return std::unexpected(nessun_file());
  std::size_t scritti = 0;
  while (scritti < dati.size()) {
    // Built again on each turn because the offset moves with what has been written.
    OVERLAPPED dove = a(posizione + scritti);
    DWORD n = 0;
    if (!::WriteFile(file, dati.data() + scritti, static_cast<DWORD>(std::min(dati.size() - scritti, BLOCCO_MAX)), &n,
                     &dove))
      return std::unexpected(ultimo_errore());
    // No progress without an error would repeat the same write forever.
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    scritti += n;
  }
  return {};
}

// FlushFileBuffers needs write access on the handle, so a file from apri_da_leggere gets an error
// here.
std::expected<void, std::error_code> sincronizza(void* file) noexcept {
  if (!PoliticaManiglia::valida(file)) return std::unexpected(nessun_file());
  if (!::FlushFileBuffers(file)) return std::unexpected(ultimo_errore());
  return {};
}

std::expected<Stato, std::error_code> stato(void* file) noexcept {
  if (!PoliticaManiglia::valida(file)) return std::unexpected(nessun_file());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return std::unexpected(ultimo_errore());
  // A pipe or console is not FILE_TYPE_DISK, while a folder is and has to be excluded by its
  // attribute.
  const bool regolare = ::GetFileType(file) == FILE_TYPE_DISK &&
                        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
  // The volume's serial number and the file's index together form the identity. Index and size
  // arrive in 32-bit halves, widened before the shift: size high 1 and low 0 is 4 GiB.
  return Stato{Identita{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
               regolare, (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
               da_filetime(info.ftLastWriteTime)};
}

// Opens a short-lived handle and asks the overload above, so both fill Stato by the same rules.
// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
std::expected<Stato, std::error_code> stato(const std::filesystem::path& percorso) noexcept {
  // No access asked: this works on any file and folder; links are followed.
  ManigliaWin32 h(::CreateFileW(percorso.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::unexpected(ultimo_errore());
  return stato(h.get());
}

std::expected<FileAperto, std::error_code> FileAperto::duplica() const noexcept {
  if (!*this) return std::unexpected(nessun_file());
  HANDLE copia = nullptr;
  // The copy keeps the original's access rights (the 0 is ignored with DUPLICATE_SAME_ACCESS) and,
  // by the FALSE, is not inherited by child processes. Both handles refer to the same open file,
  // and each must be closed.
  if (!::DuplicateHandle(::GetCurrentProcess(), get(), ::GetCurrentProcess(), &copia, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return std::unexpected(ultimo_errore());
  return FileAperto(copia);
}

std::expected<FileAperto, std::error_code> apri_da_leggere(const std::filesystem::path& percorso) noexcept {
  // Every sharing mode: another program reading, writing, renaming or deleting the file is never
  // refused because of us. A named pipe or a device put in the file's place opens without
  // waiting for a peer.
  FileAperto file(::CreateFileW(percorso.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(ultimo_errore());
  return file;
}

}  // namespace tarno::sistema
