// Windows: the system's UTF-16 text (wchar_t) through the one UTF-8 ↔ UTF-16 conversion.
#include <string>

#include "tarno/sistema/utf8.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::sistema {

// stretto reinterprets wchar_t text as char16_t, and largo copies unit by unit: both need the two
// types to have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring largo(std::string_view utf8) {
  const std::u16string u = utf16_da_utf8(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string stretto(std::wstring_view utf16) {
  return utf8_da_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

// D83D DE00 is a pair and passes, while D83D at the end or DE00 alone fails. Empty text is valid.
bool utf16_valido(std::wstring_view utf16) noexcept {
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const auto c = static_cast<char16_t>(utf16[i]);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= utf16.size()) return false;
      const auto d = static_cast<char16_t>(utf16[i + 1]);
      if (d < 0xDC00 || d > 0xDFFF) return false;
      // Steps over the low half, which would otherwise be taken for an unpaired one on the next
      // turn.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace tarno::sistema
