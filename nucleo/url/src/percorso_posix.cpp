// The local path of a file URL on Linux: one file system from "/", no network paths.
#include "interno.hpp"
#include "tarno/url/url.hpp"

namespace tarno::url {

std::optional<std::filesystem::path> percorso_locale(const Url& u) {
  if (u.scheme() != "file" || u.path_opaco()) return std::nullopt;
  const auto host = u.host();
  if (host && !host->empty() && *host != "localhost") return std::nullopt;
  std::string percorso;
  for (const auto& segmento : u.segmenti()) {
    const std::string decodificato = interno::decodifica(segmento);
    // A "/" inside a segment ("%2F") cannot be part of one file name, and NUL ends C strings.
    if (decodificato.find('/') != std::string::npos || decodificato.find('\0') != std::string::npos)
      return std::nullopt;
    percorso.push_back('/');
    percorso += decodificato;
  }
  if (percorso.empty()) percorso = "/";
  return std::filesystem::path(percorso);
}

}  // namespace tarno::url
