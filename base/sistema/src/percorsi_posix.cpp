// Linux: paths are bytes, the program's text is UTF-8.
#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/utf8.hpp"

namespace tarno::sistema {

std::filesystem::path percorso_da_utf8(std::string_view testo) {
  return std::filesystem::path(std::string(testo));
}

// Nothing when the bytes are not valid UTF-8, whereas utf8_da_percorso always gives a text, which
// may then no longer name the file.
std::optional<std::string> utf8_esatto(const std::filesystem::path& percorso) {
  if (!utf8_valido(percorso.native())) return std::nullopt;
  return percorso.native();
}

std::string utf8_da_percorso(const std::filesystem::path& percorso) {
  return utf8_con_sostituzioni(percorso.native());
}

// Byte by byte: "A" and "a" differ, and so do "a/b" and "a//b".
bool stesso_nome(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native();
}

}  // namespace tarno::sistema
