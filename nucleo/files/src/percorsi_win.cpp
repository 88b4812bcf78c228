// Windows: paths are UTF-16 (wchar_t), the program's text is UTF-8.
#include <windows.h>

#include <climits>
#include <string>

#include "tarno/files/percorsi.hpp"
#include "tarno/files/utf8.hpp"

namespace tarno::files {
namespace {

std::u16string_view utf16(const std::wstring& testo) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return {reinterpret_cast<const char16_t*>(testo.data()), testo.size()};
}

}  // namespace

std::filesystem::path percorso_da_utf8(std::string_view testo) {
  const std::u16string u = utf16_da_utf8(testo);
  return std::filesystem::path(std::wstring(u.begin(), u.end()));
}

std::optional<std::string> utf8_esatto(const std::filesystem::path& percorso) {
  return utf8_da_utf16_esatto(utf16(percorso.native()));
}

std::string utf8_da_percorso(const std::filesystem::path& percorso) {
  return utf8_da_utf16(utf16(percorso.native()));
}

bool stesso_nome(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto& x = a.native();
  const auto& y = b.native();
  if (x.size() > INT_MAX || y.size() > INT_MAX) return x == y;
  // Ordinal with case folding: what NTFS and the other file systems of Windows use for names.
  return ::CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace tarno::files
