#include "file_pagina.hpp"

#include <io.h>

#include <algorithm>

namespace tarno::piattaforma::webview2 {
namespace {

HANDLE di_sistema(const FileAperto& file) {
  if (!file) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(::_get_osfhandle(static_cast<int>(file.maniglia())));
}

std::optional<Identita> identita_di(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info)) return std::nullopt;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return Identita{info.dwVolumeSerialNumber,
                  (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                  (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                  (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime};
}

OVERLAPPED a(std::uint64_t posizione) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(posizione);
  o.OffsetHigh = static_cast<DWORD>(posizione >> 32);
  return o;
}

// One system call moves at most this much.
constexpr std::uint64_t PASSO = std::uint64_t{1} << 30;

}  // namespace

Maniglia duplica(const FileAperto& file) {
  HANDLE h = di_sistema(file);
  HANDLE copia = INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copia, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return Maniglia{};
  return Maniglia{copia};
}

std::optional<Identita> identita(const FileAperto& file) { return identita_di(di_sistema(file)); }

std::optional<Identita> identita(const std::filesystem::path& percorso) {
  Maniglia h{::CreateFileW(percorso.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (!h) return std::nullopt;
  return identita_di(h.get());
}

std::expected<void, std::string> leggi_esatti(HANDLE file, std::uint8_t* dati, std::uint64_t n) {
  std::uint64_t fatti = 0;
  while (fatti < n) {
    auto dove = a(fatti);
    DWORD letti = 0;
    const auto passo = static_cast<DWORD>(std::min(n - fatti, PASSO));
    if (!::ReadFile(file, dati + fatti, passo, &letti, &dove)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return std::unexpected("file accorciato");
      return std::unexpected("lettura non riuscita");
    }
    if (letti == 0) return std::unexpected("file accorciato");
    fatti += letti;
  }
  return {};
}

std::expected<void, std::string> scrivi_tutti(HANDLE file, const std::uint8_t* dati, std::uint64_t n) {
  std::uint64_t fatti = 0;
  while (fatti < n) {
    auto dove = a(fatti);
    DWORD scritti = 0;
    const auto passo = static_cast<DWORD>(std::min(n - fatti, PASSO));
    if (!::WriteFile(file, dati + fatti, passo, &scritti, &dove) || scritti == 0)
      return std::unexpected("scrittura non riuscita");
    fatti += scritti;
  }
  return {};
}

}  // namespace tarno::piattaforma::webview2
