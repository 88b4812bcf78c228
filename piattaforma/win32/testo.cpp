/*
 * Converts text between UTF-8 and UTF-16 with two system calls each way: one measures, the other
 * fills a string of exactly that length. Empty, oversized or refused input gives an empty string,
 * so a caller cannot tell a failure from no text.
 */
#include "testo.hpp"

#include <windows.h>

#include <climits>

namespace tarno::piattaforma::win32 {

std::wstring largo(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  // With flags 0 ill-formed bytes are replaced instead of failing the call. The explicit length
  // keeps a terminator out of n.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring esito(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), esito.data(), n);
  return esito;
}

std::string stretto(std::wstring_view utf16) {
  // One unit gives at most three bytes (U+20AC), a surrogate pair four for two units, so the byte
  // count still fits an int.
  if (utf16.empty() || utf16.size() > INT_MAX / 3) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
  if (n <= 0) return {};
  std::string esito(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), esito.data(), n, nullptr,
                        nullptr);
  return esito;
}

bool utf16_valido(std::wstring_view utf16) noexcept {
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const auto c = static_cast<char16_t>(utf16[i]);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= utf16.size()) return false;
      const auto d = static_cast<char16_t>(utf16[i + 1]);
      if (d < 0xDC00 || d > 0xDFFF) return false;
      // Steps over the low half: in D83D DE00, DE00 would otherwise be rejected as unpaired.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string utf8_di(const std::filesystem::path& percorso) { return stretto(percorso.native()); }

std::filesystem::path percorso_da_utf8(std::string_view utf8) { return std::filesystem::path(largo(utf8)); }

}  // namespace tarno::piattaforma::win32
