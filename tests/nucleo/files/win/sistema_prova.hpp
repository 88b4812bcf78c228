// The file-store tests' system part on Windows: file times. Test code only.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <stdexcept>

namespace tarno::prova {

// Whether a backslash separates the names of a path on this system:
// a backslash separates names as a slash does.
inline constexpr bool BARRA_INVERSA_SEPARA = true;

// Whether two names that differ only in letter case name two entries on this system:
// its file systems ignore letter case in names.
inline constexpr bool MAIUSCOLE_CONTANO = false;

// A path whose name is no Unicode text as this system's names go: `prima`, a lone UTF-16
// surrogate (U+D800), then `dopo` (both ASCII).
inline std::filesystem::path percorso_non_unicode(std::string_view prima, std::string_view dopo) {
  std::wstring nome(prima.begin(), prima.end());
  nome += L'\xD800';
  nome.append(dopo.begin(), dopo.end());
  return std::filesystem::path(nome);
}

namespace dettaglio {
// 100-nanosecond intervals between 1601-01-01 (FILETIME's origin) and 1970-01-01.
constexpr std::int64_t DA_1601_A_1970 = 116444736000000000LL;
}  // namespace dettaglio

// Sets the last-write time of `p` itself (a link is not followed).
inline void imposta_orario(const std::filesystem::path& p, std::chrono::system_clock::time_point t) {
  const auto centinaia =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() / 100 +
      dettaglio::DA_1601_A_1970;
  FILETIME ft{static_cast<DWORD>(centinaia), static_cast<DWORD>(static_cast<std::uint64_t>(centinaia) >> 32)};
  const HANDLE h = ::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW");
  const BOOL fatto = ::SetFileTime(h, nullptr, nullptr, &ft);
  ::CloseHandle(h);
  if (!fatto) throw std::runtime_error("SetFileTime");
}

inline std::chrono::system_clock::time_point orario(const std::filesystem::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA dati{};
  if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &dati))
    throw std::runtime_error("GetFileAttributesExW");
  const std::int64_t centinaia =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(dati.ftLastWriteTime.dwHighDateTime) << 32) |
                                dati.ftLastWriteTime.dwLowDateTime) -
      dettaglio::DA_1601_A_1970;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(centinaia * 100)));
}

}  // namespace tarno::prova
