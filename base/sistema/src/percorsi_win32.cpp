// Windows: paths are UTF-16 (wchar_t), the program's text is UTF-8.
#include <windows.h>

#include <climits>
#include <string>

#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/utf8.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::sistema {

std::filesystem::path percorso_da_utf8(std::string_view testo) { return std::filesystem::path(largo(testo)); }

std::optional<std::string> utf8_esatto(const std::filesystem::path& percorso) {
  const auto& n = percorso.native();
  return utf8_da_utf16_esatto(std::u16string_view(reinterpret_cast<const char16_t*>(n.data()), n.size()));
}

std::string utf8_da_percorso(const std::filesystem::path& percorso) { return stretto(percorso.native()); }

bool stesso_nome(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto& x = a.native();
  const auto& y = b.native();
  if (x.size() > INT_MAX || y.size() > INT_MAX) return x == y;
  // Ordinal with case folding: what NTFS and the other file systems of Windows use for names.
  return ::CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace tarno::sistema
