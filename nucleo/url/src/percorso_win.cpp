// The local path of a file URL on Windows: "file:///C:/a/b" is C:\a\b; a host other than
// localhost names a network share, "file://server/share/a" is \\server\share\a.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "interno.hpp"
#include "tarno/url/url.hpp"

namespace tarno::url {
namespace {

bool lettera_di_unita(std::string_view s) {
  return s.size() == 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// A name that cannot be one component of a Windows path: separators, NUL, and ":" (which would
// address a stream of the file rather than the file).
bool nome_non_ammesso(std::string_view nome) {
  return nome.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> percorso_locale(const Url& u) {
  if (u.scheme() != "file" || u.path_opaco()) return std::nullopt;
  const auto host = u.host();
  const bool locale = !host || host->empty() || *host == "localhost";
  std::vector<std::string> nomi;
  for (const auto& segmento : u.segmenti()) nomi.push_back(interno::decodifica(segmento));

  std::string percorso;
  std::size_t primo = 0;
  if (locale) {
    if (!nomi.empty() && lettera_di_unita(nomi[0])) {
      percorso = nomi[0];  // "C:"; the loop adds the "\" after it
      primo = 1;
      if (nomi.size() == 1) percorso += '\\';
    }
  } else {
    // A network share: the host (a name or an IPv4 address; an IPv6 literal has no plain UNC
    // form) and at least the share's name.
    if (host->starts_with('[') || nomi.empty() || nomi[0].empty()) return std::nullopt;
    percorso = "\\\\" + std::string(*host);
  }
  for (std::size_t i = primo; i < nomi.size(); ++i) {
    if (nome_non_ammesso(nomi[i])) return std::nullopt;
    percorso.push_back('\\');
    percorso += nomi[i];
  }
  if (percorso.empty()) percorso = "\\";
  // Percent-decoding may give bytes that are not UTF-8: such a name has no Windows form.
  if (!interno::utf8_valido(percorso)) return std::nullopt;
  // The standard library decodes char8_t text as UTF-8 (a plain string would be read in the ANSI
  // code page).
  return std::filesystem::path(std::u8string(percorso.begin(), percorso.end()));
}

}  // namespace tarno::url
