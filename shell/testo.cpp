/*
 * Walks the bytes once: the lead byte fixes the sequence length and the range of its second byte,
 * then valid continuation bytes are counted. A complete sequence is copied as it is; otherwise one
 * U+FFFD is written.
 */
#include "tarno/shell/testo.hpp"

namespace tarno::shell {

std::string utf8_con_sostituzioni(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = b[i];
    std::size_t len = 0;
    // Narrowing the second byte rejects overlong forms (E0 80), surrogates (ED A0) and values
    // above U+10FFFF (F4 90).
    unsigned min_secondo = 0x80, max_secondo = 0xBF;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) min_secondo = 0xA0;
      if (c == 0xED) max_secondo = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) min_secondo = 0x90;
      if (c == 0xF4) max_secondo = 0x8F;
    }
    std::size_t validi = len == 0 ? 0 : 1;
    if (len > 1) {
      // The longest valid prefix of a sequence is replaced by one U+FFFD (maximal subpart).
      for (std::size_t k = 1; k < len && i + k < n; ++k) {
        unsigned char d = b[i + k];
        unsigned lo = k == 1 ? min_secondo : 0x80, hi = k == 1 ? max_secondo : 0xBF;
        if (d < lo || d > hi) break;
        ++validi;
      }
    }
    if (len != 0 && validi == len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves at least one byte, so the loop ends: E2 82 41 gives one U+FFFD for two bytes, then
      // "A".
      i += validi == 0 ? 1 : validi;
    }
  }
  return out;
}

}  // namespace tarno::shell
