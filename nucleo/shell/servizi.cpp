/*
 * Builds the objects the shell shares and ties them together with callbacks. An opened model's
 * path goes to the recent-files list, the platform and the watcher; the watcher hands a path back
 * to the intake as a reload. The updater asks for its settings and restart arguments through
 * callbacks as well. These callbacks hold references, so the platform and the members they name
 * must outlive their last call.
 */
#include "tarno/shell/servizi.hpp"

#include "tarno/impostazioni.hpp"

namespace tarno::shell {

namespace {

Collegamenti collegamenti(piattaforma::Piattaforma& p, menu::ArchivioRecenti& recenti,
                          files::Sorvegliante& sorvegliante) {
  Collegamenti c;
  // The window is looked up inside the posted task, not before it: by the time the task runs on
  // the UI thread the window may be gone, and then nothing happens.
  c.porta_avanti = [&p] {
    p.sul_thread_ui([&p] {
      if (auto* f = p.finestra("main")) f->porta_avanti();
    });
  };
  c.valuta_script = [&p](std::string script) {
    // The script is moved into the task, which may run after this function has returned.
    p.sul_thread_ui([&p, script = std::move(script)] {
      if (auto* f = p.finestra("main")) f->valuta_script(script);
    });
  };
  c.aperto = [&p, &recenti, &sorvegliante](const std::filesystem::path& percorso) {
    recenti.aggiungi(percorso, menu::quando_adesso());  // saves and asks for the submenu rebuild
    p.aggiungi_documento_recente(percorso);
    sorvegliante.avvia_sorveglianza(percorso);
  };
  c.smetti_di_sorvegliare = [&sorvegliante] { sorvegliante.ferma_sorveglianza(); };
  return c;
}

// The watcher reloads through the intake; the platform watches the folder.
files::Sorvegliante sorvegliante_di(piattaforma::Piattaforma& p, Intake& intake) {
  return files::Sorvegliante(
      piattaforma::osserva_file([&p](const std::filesystem::path& cartella, piattaforma::GestoreCartella gestore) {
        return p.osserva_cartella(cartella, std::move(gestore));
      }),
      files::Sponda{[&intake] { return intake.percorso_corrente(); },
                    [&intake](std::filesystem::path percorso) {
                      intake.consegna_file({std::move(percorso)}, Azione::Ricarica);
                    }});
}

// The updater's packaged settings; the running program and the cache folder as the system says.
updates::ImpostazioniAggiornatore impostazioni_aggiornatore(piattaforma::Piattaforma& p,
                                                             const connessione::Opzioni& rete) {
  updates::ImpostazioniAggiornatore imp;
  imp.endpoint = std::string(impostazioni::ENDPOINT_AGGIORNAMENTI);
  imp.chiave = std::string(impostazioni::CHIAVE_AGGIORNAMENTI);
  imp.versione = std::string(impostazioni::VERSIONE);
  imp.identificatore = std::string(impostazioni::IDENTIFICATORE);
  imp.rete = rete;
  // Without a cache folder from the system the download folder keeps its default value.
  if (auto cache = p.cartella_cache()) imp.cartella_scarichi = *cache / "aggiornamenti";
  imp.eseguibile = p.eseguibile_in_uso();
  return imp;
}

}  // namespace

// The intake and the watcher refer to each other, so one of them receives a reference to a member
// not built yet. That works because the callbacks only store the reference: none may run before
// both exist. The updater's callbacks likewise read opzioni_connessione and intake when called,
// not here.
Servizi::Servizi(piattaforma::Piattaforma& p, Indirizzi ind, LinguaApp l)
    : piattaforma(p),
      indirizzi(std::move(ind)),
      lingua(l),
      cartella_configurazione(p.cartella_configurazione()),
      cartella_cache(files::cartella_cache(p.cartella_cache())),
      recenti(cartella_configurazione),
      menu_recenti(recenti, lingua),
      intake(stato, collegamenti(p, recenti, sorvegliante)),
      sorvegliante(sorvegliante_di(p, intake)),
      opzioni_connessione{std::string(impostazioni::CA_PROVA),
                          impostazioni::CA_PROVA.empty() ? std::string() : indirizzi.host},
      aggiornamenti(p, {[&p, this] { return impostazioni_aggiornatore(p, opzioni_connessione); },
                        [this] {
                          // The model open from disk is opened again by the new version.
                          std::vector<std::string> argomenti;
                          if (auto percorso = intake.percorso_corrente())
                            argomenti.push_back(percorso->string());
                          return argomenti;
                        }}) {
  // Any change of the list, an addition or the menu's "svuota_recenti", reaches the submenu
  // through this hook, so callers need not rebuild it themselves.
  recenti.imposta_al_cambio([this] { menu_recenti.aggiorna(); });
}

}  // namespace tarno::shell
