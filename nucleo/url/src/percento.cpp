#include "interno.hpp"

#include <algorithm>

namespace tarno::url::interno {
namespace {

int valore_esadecimale(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The UTF-8 sequence that starts at `i`: how long its lead byte says it is (0 for a byte that
// cannot start one) and how many of its bytes, from the start, are well formed.
struct Prefisso {
  std::size_t atteso;
  std::size_t validi;
};

Prefisso prefisso_utf8(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {1, 1};
  std::size_t n;
  unsigned char min2 = 0x80, max2 = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) min2 = 0xA0;
    if (c == 0xED) max2 = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) min2 = 0x90;
    if (c == 0xF4) max2 = 0x8F;
  } else {
    return {0, 0};
  }
  std::size_t k = 1;
  if (i + k < s.size() && b(i + k) >= min2 && b(i + k) <= max2) {
    ++k;
    while (k < n && i + k < s.size() && b(i + k) >= 0x80 && b(i + k) <= 0xBF) ++k;
  }
  return {n, k};
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not valid.
std::size_t sequenza_valida(std::string_view s, std::size_t i) {
  const Prefisso p = prefisso_utf8(s, i);
  return p.atteso != 0 && p.validi == p.atteso ? p.validi : 0;
}

// Length of the maximal prefix of an invalid sequence at `i` that a decoder replaces with one
// U+FFFD (the "maximal subpart" practice of the Unicode standard and the WHATWG encoder).
std::size_t sottoparte_massimale(std::string_view s, std::size_t i) {
  return std::max<std::size_t>(prefisso_utf8(s, i).validi, 1);
}

}  // namespace

void codifica(std::string& uscita, std::string_view testo, Insieme insieme) {
  for (char ch : testo) aggiungi_byte(uscita, ch, insieme);
}

std::string decodifica(std::string_view testo) {
  std::string uscita;
  uscita.reserve(testo.size());
  for (std::size_t i = 0; i < testo.size(); ++i) {
    if (testo[i] == '%' && i + 2 < testo.size() && esadecimale(testo[i + 1]) &&
        esadecimale(testo[i + 2])) {
      uscita.push_back(
          static_cast<char>(valore_esadecimale(testo[i + 1]) * 16 + valore_esadecimale(testo[i + 2])));
      i += 2;
    } else {
      uscita.push_back(testo[i]);
    }
  }
  return uscita;
}

bool utf8_valido(std::string_view testo) {
  std::size_t i = 0;
  while (i < testo.size() && static_cast<unsigned char>(testo[i]) < 0x80) ++i;  // ASCII first
  while (i < testo.size()) {
    const std::size_t n = sequenza_valida(testo, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_ripulito(std::string_view testo) {
  std::string uscita;
  uscita.reserve(testo.size() + 8);
  for (std::size_t i = 0; i < testo.size();) {
    const std::size_t n = sequenza_valida(testo, i);
    if (n > 0) {
      uscita.append(testo.substr(i, n));
      i += n;
    } else {
      uscita.append("\xEF\xBF\xBD");
      i += sottoparte_massimale(testo, i);
    }
  }
  return uscita;
}

}  // namespace tarno::url::interno
