// The process entry: the viewer's addresses checked, the HTTP client set up, the backend run.
// Apart from the core so that the core links without a backend (its tests bring a stand-in).
#include <cstdio>

#include "tarno/connessione/connessione.hpp"
#include "tarno/impostazioni.hpp"
#include "tarno/regole/regole.hpp"
#include "tarno/shell/nucleo.hpp"

namespace tarno::shell {

namespace {

std::expected<Indirizzi, std::string> calcola_indirizzi(const regole::Impostazioni& imp) {
  auto base = regole::base_visore(imp);
  if (!base) return std::unexpected(std::string(regole::testo(base.error())));
  auto visore = regole::indirizzo_visore(imp);
  if (!visore) return std::unexpected(std::string(regole::testo(visore.error())));
  auto salute = regole::indirizzo_salute(imp);
  if (!salute) return std::unexpected(std::string(regole::testo(salute.error())));
  return Indirizzi{visore->href(), salute->href(), base->origine(),
                   std::string(base->host().value_or("")), regole::indirizzo_browser(imp),
                   std::string(regole::indirizzo_mostrato(imp))};
}

}  // namespace

int avvia(int argc, char** argv) {
  auto indirizzi = calcola_indirizzi(regole::impostazioni_build());
  if (!indirizzi) {
    std::fprintf(stderr, "avvio di Tarno 3D Viewer non riuscito: %s\n", indirizzi.error().c_str());
    return piattaforma::STATO_AVVIO_FALLITO;
  }
  connessione::AmbienteCurl curl;  // before any thread may use the HTTP client
  piattaforma::ImpostazioniApplicazione app;
  app.identificatore = std::string(impostazioni::IDENTIFICATORE);
  app.nome = std::string(impostazioni::NOME_PRODOTTO);
  app.host_visore = indirizzi->host;
  app.origine_visore = indirizzi->origine;
  app.ca_prova = std::string(impostazioni::CA_PROVA);
  NucleoShell nucleo(std::move(*indirizzi));
  return piattaforma::esegui(nucleo, app, argc, argv);
}

}  // namespace tarno::shell
