// The host parser: bracketed IPv6, opaque hosts of non-special URLs, domains and IPv4.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "interno.hpp"

namespace tarno::url::interno {
namespace {

using Ipv6 = std::array<std::uint16_t, 8>;

// Code points that no host may hold (the forbidden host code points).
bool vietato_in_host(unsigned char c) {
  // "%" is not in this list, so a percent sequence in an opaque host passes the check and stays as
  // written.
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Reads the text between the brackets into eight 16-bit pieces. pezzo is the next piece to fill
// and compressione, once set, the piece index just after "::". A result needs the whole text to be
// consumed, with either all eight pieces filled or a "::" to make up the difference.
std::optional<Ipv6> analizza_ipv6(std::string_view s) {
  Ipv6 indirizzo{};
  std::size_t pezzo = 0;
  std::optional<std::size_t> compressione;
  std::size_t p = 0;
  // Past the end this gives -1, so looking ahead needs no bounds check of its own. The unsigned
  // cast keeps a byte 0xFF from being taken for that end.
  const auto c = [&](std::size_t k) -> int { return k < s.size() ? static_cast<unsigned char>(s[k]) : -1; };

  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    ++pezzo;
    compressione = pezzo;
  }
  while (c(p) != -1) {
    if (pezzo == 8) return std::nullopt;
    if (c(p) == ':') {
      // With two "::" the number of zeros behind each would be ambiguous. The one allowed takes up
      // a piece itself, so it stands for at least one zero piece.
      if (compressione) return std::nullopt;
      ++p;
      ++pezzo;
      compressione = pezzo;
      continue;
    }
    unsigned valore = 0;
    std::size_t lunghezza = 0;
    while (lunghezza < 4 && c(p) != -1 && esadecimale(static_cast<char>(c(p)))) {
      const char h = static_cast<char>(c(p));
      valore = valore * 16 + static_cast<unsigned>(cifra(h) ? h - '0' : (minuscola(h) - 'a' + 10));
      ++p;
      ++lunghezza;
    }
    if (c(p) == '.') {
      if (lunghezza == 0) return std::nullopt;
      // The digits just read as hexadecimal are really the first decimal number of a dotted tail,
      // so the cursor goes back to read them again. The tail fills two pieces and therefore has to
      // start at piece 6 or earlier.
      p -= lunghezza;
      if (pezzo > 6) return std::nullopt;
      int numeri_visti = 0;
      while (c(p) != -1) {
        std::optional<unsigned> parte;
        if (numeri_visti > 0) {
          if (c(p) == '.' && numeri_visti < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (c(p) == -1 || !cifra(static_cast<char>(c(p)))) return std::nullopt;
        while (c(p) != -1 && cifra(static_cast<char>(c(p)))) {
          const unsigned numero = static_cast<unsigned>(c(p) - '0');
          // An unset parte means that no digit has been read yet, which tells a plain "0"
          // (accepted) from a leading zero as in "01" (refused).
          if (!parte) {
            parte = numero;
          } else if (*parte == 0) {
            return std::nullopt;
          } else {
            parte = *parte * 10 + numero;
          }
          if (*parte > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: "1.2" becomes 1 * 0x100 + 2 = 0x0102.
        indirizzo[pezzo] = static_cast<std::uint16_t>(indirizzo[pezzo] * 0x100 + *parte);
        ++numeri_visti;
        if (numeri_visti == 2 || numeri_visti == 4) ++pezzo;
      }
      if (numeri_visti != 4) return std::nullopt;
      break;
    }
    if (c(p) == ':') {
      ++p;
      if (c(p) == -1) return std::nullopt;
    } else if (c(p) != -1) {
      return std::nullopt;
    }
    indirizzo[pezzo] = static_cast<std::uint16_t>(valore);
    ++pezzo;
  }
  // Moves the pieces read after "::" to the end, leaving the zeros in the gap. For "1::2" pezzo is
  // 3 and compressione is 2, so a single swap takes the 2 from piece 2 to piece 7.
  if (compressione) {
    std::size_t scambi = pezzo - *compressione;
    pezzo = 7;
    while (pezzo != 0 && scambi > 0) {
      std::swap(indirizzo[pezzo], indirizzo[*compressione + scambi - 1]);
      --pezzo;
      --scambi;
    }
  } else if (pezzo != 8) {
    return std::nullopt;
  }
  return indirizzo;
}

std::string serializza_ipv6(const Ipv6& a) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t inizio = 8, lunghezza = 1;
  for (std::size_t i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > lunghezza) {
      inizio = i;
      lunghezza = j - i;
    }
    i = j;
  }
  static constexpr char cifre[] = "0123456789abcdef";
  std::string uscita = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == inizio) {
      // A piece before the run has already written its own ":", so one more completes the "::"; at
      // the very start both are needed.
      uscita += i == 0 ? "::" : ":";
      i += lunghezza - 1;
      continue;
    }
    const std::uint16_t v = a[i];
    bool iniziato = false;
    for (int spostamento = 12; spostamento >= 0; spostamento -= 4) {
      const unsigned d = (v >> spostamento) & 0xF;
      if (d != 0 || iniziato || spostamento == 0) {
        uscita.push_back(cifre[d]);
        iniziato = true;
      }
    }
    if (i != 7) uscita.push_back(':');
  }
  uscita.push_back(']');
  return uscita;
}

// The IPv4 number parser. Values beyond 2^32 are kept saturated: they only need to be known
// as too large.
std::optional<std::uint64_t> numero_ipv4(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    base = 8;
  }
  // A bare "0x" counts as zero, while a part that was empty from the start was refused above.
  if (s.empty()) return 0;
  // The cap lies above 2^32, the largest limit analizza_ipv4 applies, so a capped value is still
  // refused there. Multiplying it by 16 also stays well within 64 bits, however many digits
  // follow.
  constexpr std::uint64_t SATURO = std::uint64_t{1} << 40;
  std::uint64_t valore = 0;
  for (char ch : s) {
    unsigned d;
    if (cifra(ch)) {
      d = static_cast<unsigned>(ch - '0');
    } else if (base == 16 && esadecimale(ch)) {
      d = static_cast<unsigned>(minuscola(ch) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    valore = valore * base + d;
    if (valore > SATURO) valore = SATURO;
  }
  return valore;
}

// Splits on "." keeping empty parts.
std::vector<std::string_view> parti(std::string_view s) {
  std::vector<std::string_view> uscita;
  std::size_t inizio = 0;
  for (;;) {
    const std::size_t punto = s.find('.', inizio);
    if (punto == std::string_view::npos) {
      uscita.push_back(s.substr(inizio));
      return uscita;
    }
    uscita.push_back(s.substr(inizio, punto - inizio));
    inizio = punto + 1;
  }
}

bool finisce_con_numero(std::string_view s) {
  if (s.empty()) return false;
  if (s.back() == '.') s.remove_suffix(1);  // one trailing dot is ignored
  const std::size_t punto = s.rfind('.');
  const std::string_view ultima = punto == std::string_view::npos ? s : s.substr(punto + 1);
  if (!ultima.empty()) {
    bool tutte_cifre = true;
    for (char ch : ultima) tutte_cifre = tutte_cifre && cifra(ch);
    if (tutte_cifre) return true;
  }
  return numero_ipv4(ultima).has_value();
}

std::expected<std::string, Errore> analizza_ipv4(std::string_view s) {
  auto p = parti(s);
  if (p.back().empty() && p.size() > 1) p.pop_back();
  if (p.size() > 4) return std::unexpected(Errore::IPv4NonValido);
  std::vector<std::uint64_t> numeri;
  for (std::string_view parte : p) {
    const auto n = numero_ipv4(parte);
    if (!n) return std::unexpected(Errore::IPv4NonValido);
    numeri.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numeri.size(); ++i)
    if (numeri[i] > 255) return std::unexpected(Errore::IPv4NonValido);
  const std::uint64_t limite = std::uint64_t{1} << (8 * (5 - numeri.size()));
  if (numeri.back() >= limite) return std::unexpected(Errore::IPv4NonValido);
  std::uint64_t ipv4 = numeri.back();
  for (std::size_t i = 0; i + 1 < numeri.size(); ++i) ipv4 += numeri[i] << (8 * (3 - i));

  std::string uscita;
  for (int i = 3; i >= 0; --i) {
    uscita += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i != 0) uscita.push_back('.');
  }
  return uscita;
}

}  // namespace

std::expected<std::string, Errore> analizza_host(std::string_view input, bool opaco) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(Errore::IPv6NonValido);
    const auto indirizzo = analizza_ipv6(input.substr(1, input.size() - 2));
    if (!indirizzo) return std::unexpected(Errore::IPv6NonValido);
    return serializza_ipv6(*indirizzo);
  }
  if (opaco) {
    for (char ch : input)
      if (vietato_in_host(static_cast<unsigned char>(ch))) return std::unexpected(Errore::HostNonValido);
    std::string uscita;
    codifica(uscita, input, Insieme::ControlliC0);
    return uscita;
  }
  auto ascii = dominio_in_ascii(decodifica(input));
  if (!ascii) return ascii;
  if (finisce_con_numero(*ascii)) return analizza_ipv4(*ascii);
  return ascii;
}

}  // namespace tarno::url::interno
