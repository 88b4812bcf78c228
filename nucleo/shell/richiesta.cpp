/*
 * Builds the platform-neutral form of a page's command call from its raw parts, and the answer for
 * a call that got none.
 */
#include "tarno/shell/richiesta.hpp"

#include <utility>

#include "tarno/caratteri/ascii.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/url/url.hpp"

namespace tarno::shell {

piattaforma::Chiamata chiamata_di(std::string_view indirizzo, std::string etichetta, std::string_view metodo,
                                  piattaforma::Intestazioni intestazioni) {
  piattaforma::Chiamata c;
  // The command stays empty unless every part of the address matches; the other fields are filled
  // either way. A path "/apri" gives the command "apri".
  if (const auto u = url::analizza(indirizzo);
      u && u->scheme() == protocollo::SCHEMA_COMANDI && u->host() == protocollo::HOST_SCHEMI && !u->port() &&
      u->username().empty() && u->password().empty() && !u->path_opaco()) {
    const std::string percorso = u->pathname();
    c.comando = percorso.starts_with('/') ? percorso.substr(1) : percorso;
  }
  c.etichetta_finestra = std::move(etichetta);
  c.metodo = metodo.empty() ? "GET" : std::string(metodo);
  // Names are lowered in place before the move below, so later lookups can use lower case; with
  // several "origin" headers the last one wins.
  for (auto& [nome, valore] : intestazioni) {
    nome = caratteri::minuscolo(nome);
    if (nome == "origin") c.origine = valore;
  }
  c.intestazioni = std::move(intestazioni);
  return c;
}

piattaforma::Risposta risposta_mancata() {
  piattaforma::Risposta r{500, std::string(protocollo::TIPO_JSON), {}, {}};
  // The inner quotes make the body a valid JSON string.
  const std::string_view testo = "\"comando senza risposta\"";
  r.corpo.assign(testo.begin(), testo.end());
  return r;
}

}  // namespace tarno::shell
