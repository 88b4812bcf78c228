// The module's system calls on Windows. The open file is a descriptor of the C runtime over the
// system's handle, as in tarno_files, so that a file from either library means the same thing.
// clang-format off
#include <windows.h>
#include <io.h>
#include <fcntl.h>
// clang-format on

#include <algorithm>

#include "sistema.hpp"
#include "tarno/trasporto/trasporto.hpp"

namespace tarno::trasporto {
namespace {

constexpr DWORD CONDIVISIONE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::size_t BLOCCO_MAX = std::size_t{1} << 30;  // one ReadFile or WriteFile at most

void chiudi_descrittore(std::intptr_t fd) noexcept { ::_close(static_cast<int>(fd)); }

HANDLE maniglia(const piattaforma::FileAperto& file) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(static_cast<int>(file.maniglia())));
}

OVERLAPPED a(std::uint64_t posizione) {
  OVERLAPPED dove{};
  dove.Offset = static_cast<DWORD>(posizione);
  dove.OffsetHigh = static_cast<DWORD>(posizione >> 32);
  return dove;
}

std::error_code ultimo_errore() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

}  // namespace

std::expected<FileDaLeggere, ErroreApertura> apri_da_leggere(const std::filesystem::path& percorso,
                                                             std::uint64_t massimo) {
  // Opening a named pipe or a device put in the file's place does not wait for a peer here; it is
  // refused below as what it is.
  const HANDLE h = ::CreateFileW(percorso.c_str(), GENERIC_READ, CONDIVISIONE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(ErroreApertura::NonLeggibile);
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_RDONLY);
  if (fd < 0) {
    ::CloseHandle(h);
    return std::unexpected(ErroreApertura::NonLeggibile);
  }
  FileDaLeggere letto{piattaforma::FileAperto(fd, &chiudi_descrittore), 0, percorso};
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(ErroreApertura::NonLeggibile);
  const std::uint64_t byte = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (byte > massimo) return std::unexpected(ErroreApertura::TroppoGrande);
  letto.byte = byte;
  return letto;
}

namespace sistema {

std::expected<std::size_t, std::error_code> leggi_a(const piattaforma::FileAperto& file, std::span<std::uint8_t> dati,
                                                    std::uint64_t posizione) {
  DWORD n = 0;
  OVERLAPPED dove = a(posizione);
  if (!::ReadFile(maniglia(file), dati.data(), static_cast<DWORD>(std::min(dati.size(), BLOCCO_MAX)), &n, &dove) &&
      ::GetLastError() != ERROR_HANDLE_EOF)
    return std::unexpected(ultimo_errore());
  return n;
}

std::expected<void, std::error_code> scrivi_tutto(const piattaforma::FileAperto& file,
                                                  std::span<const std::uint8_t> byte) {
  const HANDLE h = maniglia(file);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  std::size_t scritti = 0;
  while (scritti < byte.size()) {
    DWORD n = 0;
    OVERLAPPED dove = a(scritti);
    if (!::WriteFile(h, byte.data() + scritti, static_cast<DWORD>(std::min(byte.size() - scritti, BLOCCO_MAX)), &n,
                     &dove))
      return std::unexpected(ultimo_errore());
    scritti += n;
  }
  return {};
}

}  // namespace sistema
}  // namespace tarno::trasporto
