// The managed objects of one run, reachable from every command and handler.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tarno/updates/aggiorna.hpp"
#include "tarno/connessione/connessione.hpp"
#include "tarno/files/cache.hpp"
#include "tarno/files/sorveglia.hpp"
#include "tarno/menu/archivio_recenti.hpp"
#include "tarno/menu/menu_recenti.hpp"
#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/shell/intake.hpp"
#include "tarno/shell/lingua.hpp"
#include "tarno/shell/prima_verifica.hpp"
#include "tarno/shell/stato.hpp"

namespace tarno::shell {

// The viewer's addresses, computed once at start-up from the base. Immutable; any thread.
struct Indirizzi {
  std::string visore;   // base + "viewer?desktop=1"
  std::string salute;   // base + "api/health"
  std::string origine;  // the serialised origin of the base
  std::string host;     // the base's host
  std::string browser;   // the page opened in the default browser: base + "/viewer"
  std::string mostrato;  // the base without "https://", shown in the about box
};

// Built once on the UI thread before the set-up step; lives until the process ends.
class Servizi {
 public:
  // Loads the recent-files list.
  Servizi(piattaforma::Piattaforma& p, Indirizzi indirizzi, LinguaApp lingua);
  Servizi(const Servizi&) = delete;
  Servizi& operator=(const Servizi&) = delete;

  // UI-thread members of the platform may be used only from the UI thread.
  piattaforma::Piattaforma& piattaforma;
  const Indirizzi indirizzi;
  const LinguaApp lingua;
  // Per-user folders of this application; nothing when the system cannot say. Immutable.
  const std::optional<std::filesystem::path> cartella_configurazione;
  const std::optional<files::CartellaCache> cartella_cache;  // <cache>/<identifier>/modelli
  menu::ArchivioRecenti recenti;  // own lock; loaded from recenti.json at construction
  // The native "recenti" submenu: own lock, taken before the store's. Empty until the menu is
  // built; the store's change hook rebuilds it.
  menu::MenuRecenti menu_recenti;
  Stato stato;     // own lock
  Intake intake;   // uses `stato`, `recenti` and `sorvegliante`, posts window work to the UI thread
  // The watcher of the open model: started and stopped by the intake, reloads through it. Own
  // lock; after `intake`, so that it is gone (its threads silent) before the intake goes.
  files::Sorvegliante sorvegliante;
  // The HTTP client's trust: the test certificate for the viewer's host in test builds only.
  const connessione::Opzioni opzioni_connessione;
  // The health check started with the set-up step; the startup page's first check takes its answer.
  PrimaVerifica prima_verifica;
  // The update checks (own threads and lock). Last: its checks end before anything they use goes.
  updates::Aggiornamenti aggiornamenti;
};

}  // namespace tarno::shell
