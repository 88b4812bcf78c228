// Pieces of the parser shared by its source files; not part of the library's interface.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tarno/caratteri/ascii.hpp"
#include "tarno/url/url.hpp"

namespace tarno::url::interno {

// The percent-encode sets, each a superset of the one before it.
enum class Insieme {
  ControlliC0,
  Fragment,
  Query,
  QuerySpeciale,
  Path,
  Userinfo,
};

namespace tabelle {

using Tabella = std::array<bool, 128>;

constexpr Tabella aggiungi(Tabella t, std::string_view caratteri) {
  for (char c : caratteri) t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr Tabella controlli_c0() {
  Tabella t{};
  for (std::size_t c = 0; c < 0x20; ++c) t[c] = true;
  t[0x7F] = true;
  return t;
}

inline constexpr Tabella C0 = controlli_c0();
inline constexpr Tabella FRAGMENT = aggiungi(C0, " \"<>`");
inline constexpr Tabella QUERY = aggiungi(C0, " \"#<>");
inline constexpr Tabella QUERY_SPECIALE = aggiungi(QUERY, "'");
inline constexpr Tabella PATH = aggiungi(QUERY, "?^`{}");
inline constexpr Tabella USERINFO = aggiungi(PATH, "/:;=@[\\]|");

constexpr const Tabella& di(Insieme insieme) {
  switch (insieme) {
    case Insieme::ControlliC0: return C0;
    case Insieme::Fragment: return FRAGMENT;
    case Insieme::Query: return QUERY;
    case Insieme::QuerySpeciale: return QUERY_SPECIALE;
    case Insieme::Path: return PATH;
    case Insieme::Userinfo: return USERINFO;
  }
  return USERINFO;
}

}  // namespace tabelle

// True when byte `c` is percent-encoded in `insieme`; every byte from 0x80 up always is.
inline bool da_codificare(Insieme insieme, unsigned char c) {
  return c >= 0x80 || tabelle::di(insieme)[c];
}

// Appends byte `c` to `uscita`, percent-encoded when it belongs to `insieme`.
inline void aggiungi_byte(std::string& uscita, char c, Insieme insieme) {
  const auto b = static_cast<unsigned char>(c);
  if (!da_codificare(insieme, b)) {
    uscita.push_back(c);
    return;
  }
  constexpr char CIFRE[] = "0123456789ABCDEF";
  const char codificato[3] = {'%', CIFRE[b >> 4], CIFRE[b & 0xF]};
  uscita.append(codificato, 3);
}

// Appends `testo` to `uscita`, percent-encoding the bytes that belong to `insieme`.
void codifica(std::string& uscita, std::string_view testo, Insieme insieme);

// Replaces every "%XX" (two hex digits) by its byte; everything else is copied.
std::string decodifica(std::string_view testo);

// Whether `testo` is well-formed UTF-8.
bool utf8_valido(std::string_view testo);
// `testo` with every invalid UTF-8 sequence replaced by U+FFFD, as a decoder that replaces
// errors would read it.
std::string utf8_ripulito(std::string_view testo);

inline bool alfa(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool cifra(char c) { return c >= '0' && c <= '9'; }
inline bool esadecimale(char c) {
  return cifra(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
using caratteri::minuscola;

// The host parser. `opaco` is true for non-special schemes. The result is the serialised host.
std::expected<std::string, Errore> analizza_host(std::string_view input, bool opaco);

}  // namespace tarno::url::interno
