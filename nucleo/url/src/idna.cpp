// Domain to ASCII. An ASCII domain is only lower-cased, which is what UTS #46 ToASCII gives
// for it with the URL Standard's options (the web platform's test data agrees, A-labels
// included); labels with other code points go through libidn2.
#include <idn2.h>

#include <cstdlib>
#include <memory>

#include "interno.hpp"

namespace tarno::url {
namespace {

bool vietato_in_dominio(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[':
    case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool inizia_con_xn(std::string_view etichetta) {
  return etichetta.size() >= 4 && interno::minuscola(etichetta[0]) == 'x' &&
         interno::minuscola(etichetta[1]) == 'n' && etichetta[2] == '-' && etichetta[3] == '-';
}

bool ascii(std::string_view testo) {
  for (char c : testo)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void aggiungi_minuscolo(std::string& uscita, std::string_view testo) {
  for (char c : testo) uscita.push_back(interno::minuscola(c));
}

struct LiberaIdn2 {
  void operator()(char* p) const { idn2_free(p); }
};

// One label (or a run of text between two "."), through libidn2: TR46 mapping, non-transitional,
// then the label checks and Punycode.
std::expected<void, Errore> etichetta_idn2(std::string& uscita, std::string_view etichetta) {
  const std::string testo = interno::utf8_valido(etichetta) ? std::string(etichetta)
                                                           : interno::utf8_ripulito(etichetta);
  char* risultato = nullptr;
  const int esito = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(testo.c_str()),
                                   reinterpret_cast<std::uint8_t**>(&risultato),
                                   IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, LiberaIdn2> custode(risultato);
  if (esito != IDN2_OK || risultato == nullptr) return std::unexpected(Errore::DominioNonValido);
  uscita += risultato;
  return {};
}

}  // namespace

std::expected<std::string, Errore> dominio_in_ascii(std::string_view dominio) {
  std::string risultato;
  risultato.reserve(dominio.size());
  if (ascii(dominio)) {
    // An ASCII domain comes out of ToASCII lower-cased and otherwise as it went in.
    aggiungi_minuscolo(risultato, dominio);
  } else {
    // libidn2 wants C strings; a NUL would be refused below anyway.
    if (dominio.find('\0') != std::string_view::npos) return std::unexpected(Errore::DominioNonValido);
    // Label by label: the ASCII labels without an A-label prefix only lose their capitals
    // (libidn2 would apply its IDNA2008 hyphen rules to them), the others go through libidn2.
    std::size_t inizio = 0;
    for (std::size_t i = 0; i <= dominio.size(); ++i) {
      if (i < dominio.size() && dominio[i] != '.') continue;
      const std::string_view etichetta = dominio.substr(inizio, i - inizio);
      if (ascii(etichetta) && !inizia_con_xn(etichetta)) {
        aggiungi_minuscolo(risultato, etichetta);
      } else if (auto esito = etichetta_idn2(risultato, etichetta); !esito) {
        return std::unexpected(esito.error());
      }
      if (i < dominio.size()) risultato.push_back('.');
      inizio = i + 1;
    }
  }
  if (risultato.empty()) return std::unexpected(Errore::DominioNonValido);
  for (char c : risultato)
    if (vietato_in_dominio(static_cast<unsigned char>(c))) return std::unexpected(Errore::DominioNonValido);
  return risultato;
}

}  // namespace tarno::url
