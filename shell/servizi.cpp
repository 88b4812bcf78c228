/*
 * Builds the shell's services around one platform object and gives intake the callbacks that reach
 * the window and the recent-files list. The callbacks hold references, so platform and list must
 * outlive them.
 */
#include "tarno/shell/servizi.hpp"

#include "tarno/impostazioni.hpp"

namespace tarno::shell {

namespace {

Collegamenti collegamenti(piattaforma::Piattaforma& p, menu::ArchivioRecenti& recenti) {
  Collegamenti c;
  c.porta_avanti = [&p] {
    p.sul_thread_ui([&p] {
      if (auto* f = p.finestra("main")) f->porta_avanti();
    });
  };
  c.valuta_script = [&p](std::string script) {
    // The window is looked up inside the UI-thread task, so if none is found then, the script is
    // dropped.
    p.sul_thread_ui([&p, script = std::move(script)] {
      if (auto* f = p.finestra("main")) f->valuta_script(script);
    });
  };
  c.aperto = [&p, &recenti](const std::filesystem::path& percorso) {
    // Saves the list and asks for the submenu rebuild; the watcher joins here when it exists.
    recenti.aggiungi(percorso, menu::quando_adesso());
    p.aggiungi_documento_recente(percorso);
  };
  return c;
}

}  // namespace

// Members initialise in the order the class declares them, not the order here:
// cartella_configurazione must precede recenti, and indirizzi must precede opzioni_connessione,
// which reads its host.
Servizi::Servizi(piattaforma::Piattaforma& p, Indirizzi ind, LinguaApp l)
    : piattaforma(p),
      indirizzi(std::move(ind)),
      lingua(l),
      cartella_configurazione(p.cartella_configurazione()),
      cartella_cache(files::cartella_cache(p.cartella_cache())),
      recenti(cartella_configurazione),
      intake(stato, collegamenti(p, recenti)),
      opzioni_connessione{std::string(impostazioni::CA_PROVA),
                          impostazioni::CA_PROVA.empty() ? std::string() : indirizzi.host} {}

}  // namespace tarno::shell
