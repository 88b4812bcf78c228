// JSON text written by hand, byte for byte. Internal to tarno_menu; pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarno::menu {

// Appends `valore` (well-formed UTF-8) as a JSON string: \" and \\ escaped; U+0008, U+0009,
// U+000A, U+000C, U+000D as \b \t \n \f \r; the other controls below U+0020 as \u00xx in lower
// case; every other byte as it is.
inline void aggiungi_stringa_json(std::string& testo, std::string_view valore) {
  static constexpr char CIFRE[] = "0123456789abcdef";
  testo.push_back('"');
  for (const char c : valore) {
    switch (c) {
      case '"': testo += "\\\""; break;
      case '\\': testo += "\\\\"; break;
      case '\b': testo += "\\b"; break;
      case '\t': testo += "\\t"; break;
      case '\n': testo += "\\n"; break;
      case '\f': testo += "\\f"; break;
      case '\r': testo += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          testo += "\\u00";
          testo.push_back(CIFRE[static_cast<unsigned char>(c) >> 4]);
          testo.push_back(CIFRE[static_cast<unsigned char>(c) & 0x0F]);
        } else {
          testo.push_back(c);
        }
    }
  }
  testo.push_back('"');
}

}  // namespace tarno::menu
