// Pieces of the parser shared by its source files; not part of the library's interface.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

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

// True when byte `c` is percent-encoded in `insieme`; every byte from 0x80 up always is.
bool da_codificare(Insieme insieme, unsigned char c);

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
inline char minuscola(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The host parser. `opaco` is true for non-special schemes. The result is the serialised host.
std::expected<std::string, Errore> analizza_host(std::string_view input, bool opaco);

}  // namespace tarno::url::interno
