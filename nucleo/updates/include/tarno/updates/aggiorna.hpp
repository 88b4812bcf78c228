// The update checks of one run: the check a few seconds after start-up (silent unless an update
// is found), the check the user asks for from the menu, the question to the user, the install and
// the restart into the new version. Nothing is remembered between checks.
//
// Threads: every check runs on a thread of its own, so that neither the wait after start-up nor an
// open question holds one of the command workers; checks are independent of each other (two may
// ask at once), but only one install runs at a time: an acceptance while one runs joins it (waits
// for it and does nothing of its own), and once a version is installed and its restart is on its
// way, no check installs it again. Members may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tarno/updates/aggiornatore.hpp"
#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/sincro/condizione.hpp"

namespace tarno::updates {

// The wait between the start-up check's scheduling and its start.
inline constexpr std::chrono::milliseconds ATTESA_AVVIO{8000};

// What a check shows the user, already in the user's language: the shell hands it over with each
// check. Plain data; the functions are pure and may run on any thread.
struct Testi {
  std::string titolo;   // the title of every box
  std::string fallito;  // the check, the install or the restart failed
  // The version in use, `versione`, is the latest.
  std::function<std::string(std::string_view versione)> ultima_versione;
  // The question: install version `versione` now? Its two buttons follow.
  std::function<std::string(std::string_view versione)> nuova_versione;
  std::string installa, piu_tardi;
  // Version `versione` is available, and the system's software manager installs it (a
  // system-wide install, which the updater never writes).
  std::function<std::string(std::string_view versione)> dal_sistema;
};

class Aggiornamenti {
 public:
  struct Collegamenti {
    // Any thread. The updater's settings, read anew for every check.
    std::function<ImpostazioniAggiornatore()> impostazioni;
    // UI thread. The arguments the new version starts with: the model open from disk, if any.
    std::function<std::vector<std::string>()> argomenti_riavvio;
  };

  Aggiornamenti(piattaforma::Piattaforma& piattaforma, Collegamenti collegamenti,
                std::chrono::milliseconds attesa_avvio = ATTESA_AVVIO);
  // Ends every check: a wait or a download is cut short, an open question counts as declined,
  // and the destructor returns once every check's thread has ended.
  ~Aggiornamenti();
  Aggiornamenti(const Aggiornamenti&) = delete;
  Aggiornamenti& operator=(const Aggiornamenti&) = delete;

  // The check at start-up: waits `attesa_avvio`, then checks without telling the user that there
  // is nothing new or that the check failed. Returns at once. The boxes and the question are the
  // platform's (Dialoghi), with `testi`.
  void avvia_all_avvio(Testi testi);
  // The check the user asked for: at once, and the user is told every outcome. Returns at once.
  void avvia_dal_menu(Testi testi);

 private:
  void avvia(Testi testi, bool manuale, std::chrono::milliseconds attesa);
  void controlla_aggiornamenti(const Testi& testi, bool manuale, std::stop_token fermo);
  // Blocks until the user answers the question or `fermo` is requested (false).
  bool chiedi(const Testi& testi, const Versione& offerta, std::stop_token fermo);

  piattaforma::Piattaforma& piattaforma_;
  const Collegamenti collegamenti_;
  const std::chrono::milliseconds attesa_avvio_;
  // Accepted: downloads and installs the offer and restarts into it, or joins the install that
  // is running.
  void installa(const Testi& testi, const Aggiornatore& aggiornatore, const Offerta& offerta,
                std::stop_token fermo);

  std::mutex installazione_;  // guards the three below; taken alone
  sincro::Condizione installazione_finita_;
  bool installa_ora_ = false;               // an install is running
  std::optional<Versione> installata_;      // installed in this run, its restart on its way
  struct Controllo {
    std::shared_ptr<std::atomic<bool>> finito;
    std::jthread filo;
  };
  std::mutex blocco_;            // guards controlli_; taken alone
  std::list<Controllo> controlli_;  // last: its threads are stopped and joined first
};

}  // namespace tarno::updates
