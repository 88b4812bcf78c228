/*
 * Checks UTF-8 and converts between UTF-8 and UTF-16, replacing ill-formed input with U+FFFD or,
 * in the exact variant, refusing it. The conversions from UTF-8 step through the text with one
 * decoder, which moves the index forward even on bad bytes, so their loops always end. The
 * opposite direction shares one loop, with a flag choosing between replacing and refusing. No
 * state is kept between calls.
 */
#include "tarno/sistema/utf8.hpp"

namespace tarno::sistema {
namespace dettaglio {

// Needs i < testo.size(). On failure cp is left as it was, so a caller must not use it then.
bool utf8_decodifica(std::string_view testo, std::size_t& i, char32_t& cp) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(testo[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  // Length and the allowed range of the second byte, by the well-formed sequences table.
  std::size_t lunghezza = 0;
  // The second byte's range is narrowed for some lead bytes: E0 80 80 and F0 80 80 80 would be
  // overlong forms of shorter sequences, so they are refused at that byte.
  unsigned char min2 = 0x80, max2 = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    lunghezza = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    lunghezza = 3;
    if (b0 == 0xE0) min2 = 0xA0;
    if (b0 == 0xED) max2 = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    lunghezza = 4;
    if (b0 == 0xF0) min2 = 0x90;
    if (b0 == 0xF4) max2 = 0x8F;  // nothing above U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or F5 and above cannot start a character: one byte is
    // skipped.
    ++i;
    return false;
  }
  // Keeps the lead byte's payload bits. For E2 82 AC the mask is 0x0F and leaves 2; the next bytes
  // make it 0x82, then 0x20AC.
  char32_t valore = b0 & (0xFF >> (lunghezza + 1));
  std::size_t k = 1;
  for (; k < lunghezza; ++k) {
    if (i + k >= testo.size()) break;
    const unsigned char b = byte(i + k);
    const unsigned char min = k == 1 ? min2 : 0x80, max = k == 1 ? max2 : 0xBF;
    if (b < min || b > max) break;
    valore = (valore << 6) | (b & 0x3F);
  }
  // For E2 82 41, k stops at 2: those two bytes are one error, and 41 is read next as a character
  // of its own.
  i += k;  // the whole character, or its maximal ill-formed subpart
  if (k < lunghezza) return false;
  cp = valore;
  return true;
}

}  // namespace dettaglio

bool utf8_valido(std::string_view testo) noexcept {
  return utf8_per_ogni(testo, [](char32_t) { return true; });
}

std::string utf8_con_sostituzioni(std::string_view testo) {
  std::string risultato;
  risultato.reserve(testo.size());
  std::size_t i = 0;
  char32_t cp = 0;
  while (i < testo.size()) {
    const std::size_t inizio = i;
    if (dettaglio::utf8_decodifica(testo, i, cp)) {
      risultato.append(testo.substr(inizio, i - inizio));
    } else {
      risultato.append("\xEF\xBF\xBD");
    }
  }
  return risultato;
}

namespace {

// Does no checking: cp must be at most U+10FFFF and not a surrogate, which da_utf16 ensures.
void aggiungi_utf8(std::string& uscita, char32_t cp) {
  if (cp < 0x80) {
    uscita.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    uscita.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    uscita.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    uscita.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    uscita.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    uscita.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    uscita.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    uscita.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    uscita.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    uscita.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 to UTF-8; false at the first unpaired surrogate when `esatto`, else U+FFFD for it.
bool da_utf16(std::u16string_view testo, std::string& uscita, bool esatto) {
  uscita.reserve(testo.size());
  for (std::size_t i = 0; i < testo.size(); ++i) {
    const char32_t u = testo[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < testo.size() && testo[i + 1] >= 0xDC00 &&
        testo[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      aggiungi_utf8(uscita, 0x10000 + ((u - 0xD800) << 10) + (testo[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (esatto) return false;
      aggiungi_utf8(uscita, 0xFFFD);
    } else {
      aggiungi_utf8(uscita, u);
    }
  }
  return true;
}

}  // namespace

std::string utf8_da_utf16(std::u16string_view testo) {
  std::string uscita;
  da_utf16(testo, uscita, false);
  return uscita;
}

std::optional<std::string> utf8_da_utf16_esatto(std::u16string_view testo) {
  std::string uscita;
  // The text converted up to the unpaired surrogate is dropped, so no partial result gets out.
  if (!da_utf16(testo, uscita, true)) return std::nullopt;
  return uscita;
}

std::u16string utf16_da_utf8(std::string_view testo) {
  std::u16string uscita;
  // Enough for the whole result: each unit written comes from at least one byte, and a pair from
  // four.
  uscita.reserve(testo.size());
  std::size_t i = 0;
  char32_t cp = 0;
  while (i < testo.size()) {
    if (!dettaglio::utf8_decodifica(testo, i, cp)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // The inverse of the pairing in da_utf16: U+1F600 less 0x10000 is 0xF600, whose upper bits
      // 0x3D give D83D and lower ten bits 0x200 give DE00.
      uscita.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      uscita.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      uscita.push_back(static_cast<char16_t>(cp));
    }
  }
  return uscita;
}

}  // namespace tarno::sistema
