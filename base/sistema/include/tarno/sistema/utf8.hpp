// UTF-8 checks (the cache keys, the recent-files store) and the conversion to and from UTF-16
// (Windows' own text: its command line, its file names, every call of its backend: win32.hpp's
// largo and stretto are these).
// Pure functions: any thread, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarno::sistema {

// Whether `testo` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool utf8_valido(std::string_view testo) noexcept;

// `testo` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the Unicode recommendation): "a\xE2\x82z" becomes "a\uFFFDz".
std::string utf8_con_sostituzioni(std::string_view testo);

// `testo` (UTF-16) as UTF-8; an unpaired surrogate becomes U+FFFD. With `esatto`, nothing instead
// when there is one.
std::string utf8_da_utf16(std::u16string_view testo);
std::optional<std::string> utf8_da_utf16_esatto(std::u16string_view testo);
// `testo` (UTF-8) as UTF-16; every ill-formed sequence becomes U+FFFD (as utf8_con_sostituzioni).
std::u16string utf16_da_utf8(std::string_view testo);

// Calls `visita(code_point)` for every character of well-formed `testo`, in order; stops early
// and returns false when `visita` returns false or the text is not well-formed UTF-8.
template <class Visita>
bool utf8_per_ogni(std::string_view testo, Visita&& visita);

namespace dettaglio {
// Decodes one character at `testo[i]`. On success stores it in `cp`, advances `i` and returns
// true; on an ill-formed sequence advances `i` past its maximal subpart (at least one byte) and
// returns false.
bool utf8_decodifica(std::string_view testo, std::size_t& i, char32_t& cp) noexcept;
}  // namespace dettaglio

template <class Visita>
bool utf8_per_ogni(std::string_view testo, Visita&& visita) {
  std::size_t i = 0;
  char32_t cp = 0;
  while (i < testo.size()) {
    if (!dettaglio::utf8_decodifica(testo, i, cp) || !visita(cp)) return false;
  }
  return true;
}

}  // namespace tarno::sistema
