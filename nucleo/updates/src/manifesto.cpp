/*
 * Reads the JSON update manifest and picks out its version and the package for one platform. The
 * parser is told not to throw, and each value's type is tested before it is taken, so malformed
 * input comes back as an ErroreManifesto. Unknown fields are ignored.
 */
#include "tarno/updates/manifesto.hpp"

#include <nlohmann/json.hpp>

namespace tarno::updates {

std::string_view descrizione(ErroreManifesto e) {
  switch (e) {
    case ErroreManifesto::Json: return "manifesto non in JSON";
    case ErroreManifesto::Struttura: return "manifesto malformato";
    case ErroreManifesto::Versione: return "versione del manifesto non valida";
  }
  return "manifesto non valido";
}

std::expected<Manifesto, ErroreManifesto> leggi_manifesto(std::string_view testo,
                                                          std::string_view piattaforma) {
  // nlohmann builds and frees documents without recursion, so a deeply nested one costs memory
  // in proportion to its size only; the caller caps the size.
  const auto doc = nlohmann::json::parse(testo.begin(), testo.end(), nullptr,
                                         /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (doc.is_discarded()) return std::unexpected(ErroreManifesto::Json);
  if (!doc.is_object()) return std::unexpected(ErroreManifesto::Struttura);
  const auto versione = doc.find("version");
  if (versione == doc.end() || !versione->is_string())
    return std::unexpected(ErroreManifesto::Versione);
  // get_ref throws on a value of another type, so it relies on the is_string test above.
  const auto v = leggi_versione(versione->get_ref<const std::string&>());
  if (!v) return std::unexpected(ErroreManifesto::Versione);
  const auto piattaforme = doc.find("platforms");
  if (piattaforme == doc.end() || !piattaforme->is_object())
    return std::unexpected(ErroreManifesto::Struttura);

  Manifesto m{*v, std::nullopt};
  const auto voce = piattaforme->find(std::string(piattaforma));
  // A platform that is not listed is no error: the caller gets the version with an empty
  // `pacchetto`. An entry that is present but malformed is refused instead.
  if (voce == piattaforme->end()) return m;
  if (!voce->is_object()) return std::unexpected(ErroreManifesto::Struttura);
  const auto url = voce->find("url");
  const auto firma = voce->find("signature");
  if (url == voce->end() || !url->is_string() || firma == voce->end() || !firma->is_string())
    return std::unexpected(ErroreManifesto::Struttura);
  // The signature is copied as text; it is neither parsed nor checked here.
  m.pacchetto = Pacchetto{url->get<std::string>(), firma->get<std::string>()};
  return m;
}

}  // namespace tarno::updates
