// The system layer on Windows. Files are opened through CreateFileW; an open file is the system
// layer's FileAperto over its HANDLE. Every file is opened with all three sharing modes: another
// process reading, writing, renaming or deleting it is never refused because of us.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "sistema.hpp"
#include "tarno/casuale/casuale.hpp"
#include "tarno/files/lettura.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::files::sistema {
namespace {

constexpr DWORD CONDIVISIONE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
using tarno::sistema::da_filetime;
using tarno::sistema::errore_win32;
using tarno::sistema::ultimo_errore;
using Maniglia = tarno::sistema::ManigliaWin32;

// Owns one folder search.
struct PoliticaRicerca {
  static HANDLE nessuna() noexcept { return INVALID_HANDLE_VALUE; }
  static bool valida(HANDLE h) noexcept { return h != INVALID_HANDLE_VALUE; }
  static void rilascia(HANDLE h) noexcept { ::FindClose(h); }
};
using Ricerca = tarno::sistema::Maniglia<HANDLE, PoliticaRicerca>;

HANDLE apri(const std::filesystem::path& p, DWORD accesso, DWORD disposizione, DWORD flag = 0) noexcept {
  return ::CreateFileW(p.c_str(), accesso, CONDIVISIONE, nullptr, disposizione,
                       FILE_ATTRIBUTE_NORMAL | flag, nullptr);
}

// The size of the file `f` just opened, when it is a regular file within `massimo`.
std::expected<std::uint64_t, std::error_code> dimensione_regolare(const Maniglia& f, std::uint64_t massimo) {
  if (!f.valida()) return std::unexpected(ultimo_errore());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(f.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(f.get(), &info))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  const std::uint64_t byte = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (byte > massimo) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  return byte;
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
  if (!f.valida()) return std::unexpected(ultimo_errore());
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
  if (!f.valida()) return std::unexpected(ultimo_errore());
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

std::expected<Destinazione, std::error_code> esamina_destinazione(const std::filesystem::path& percorso) {
  // No access asked: this works on any file; links are followed.
  Maniglia f(apri(percorso, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!f.valida()) {
    const DWORD codice = ::GetLastError();
    if (codice == ERROR_FILE_NOT_FOUND || codice == ERROR_PATH_NOT_FOUND) return Destinazione{};
    return std::unexpected(errore_win32(codice));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(f.get(), &info)) return std::unexpected(ultimo_errore());
  Destinazione d;
  d.esiste = true;
  d.regolare = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // Whether this user may write it: the access check of opening it for writing (which neither
  // creates nor changes it).
  if (d.regolare) d.scrivibile = Maniglia(apri(percorso, GENERIC_WRITE, OPEN_EXISTING)).valida();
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
  FileAperto f(::CreateFileW(percorso.c_str(), GENERIC_READ | GENERIC_WRITE, CONDIVISIONE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | attributi, nullptr));
  if (!f) return std::unexpected(ultimo_errore());
  return f;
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
    FileAperto f(::CreateFileW(nome.c_str(), GENERIC_READ | GENERIC_WRITE, CONDIVISIONE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!f) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return std::unexpected(ultimo_errore());
    }
    return f;
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<void, std::error_code> sostituisci_contenuto(const std::filesystem::path& percorso, const FileAperto& da) {
  // A link is opened itself and then refused, as on other systems; nothing here waits on a pipe.
  FileAperto f(apri(percorso, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!f) return std::unexpected(ultimo_errore());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(f.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(f.get(), &info))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  const auto sorgente = da.stato();
  if (!sorgente) return std::unexpected(sorgente.error());
  // Emptied only now that the new content is whole in `da`.
  FILE_END_OF_FILE_INFO fine{};
  if (!::SetFileInformationByHandle(f.get(), FileEndOfFileInfo, &fine, sizeof fine))
    return std::unexpected(ultimo_errore());
  if (auto copiato = tarno::sistema::copia_contenuto(da, f, sorgente->byte); !copiato) return copiato;
  if (auto s = f.sincronizza(); !s) return s;
  return f.chiudi_riferendo();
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
      return std::unexpected(errore_win32(codice));
    const DWORD attributi = ::GetFileAttributesW(a.c_str());
    if (attributi != INVALID_FILE_ATTRIBUTES && (attributi & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
      return std::unexpected(errore_win32(codice));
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
  // A file cut short meanwhile fails (io_error).
  if (auto letti = tarno::sistema::leggi_esatti_a(f.get(), dati, 0); !letti) return std::unexpected(letti.error());
  return dati;
}

}  // namespace tarno::files
