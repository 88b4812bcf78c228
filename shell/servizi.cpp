#include "tarno/shell/servizi.hpp"

#include "tarno/impostazioni.hpp"

namespace tarno::shell {

namespace {

Collegamenti collegamenti_finestra(piattaforma::Piattaforma& p) {
  Collegamenti c;
  c.porta_avanti = [&p] {
    p.sul_thread_ui([&p] {
      if (auto* f = p.finestra("main")) f->porta_avanti();
    });
  };
  c.valuta_script = [&p](std::string script) {
    p.sul_thread_ui([&p, script = std::move(script)] {
      if (auto* f = p.finestra("main")) f->valuta_script(script);
    });
  };
  c.aperto = [&p](const std::filesystem::path& percorso) {
    // The recent-files list, its submenu and the watcher join here as they are built.
    p.aggiungi_documento_recente(percorso);
  };
  return c;
}

}  // namespace

Servizi::Servizi(piattaforma::Piattaforma& p, Indirizzi ind, LinguaApp l)
    : piattaforma(p),
      indirizzi(std::move(ind)),
      lingua(l),
      intake(stato, collegamenti_finestra(p)),
      cartella_configurazione(p.cartella_configurazione()),
      cartella_cache(p.cartella_cache()),
      opzioni_connessione{std::string(impostazioni::CA_PROVA),
                          impostazioni::CA_PROVA.empty() ? std::string() : indirizzi.host} {}

}  // namespace tarno::shell
