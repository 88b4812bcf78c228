// A whole command channel on fakes: the platform, the managed objects of one run in a temporary
// folder, the worker pool and the channel, plus a helper that sends one request through it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finti.hpp"
#include "tarno/shell/canale.hpp"
#include "tarno/shell/lavoratori.hpp"
#include "tarno/shell/servizi.hpp"

namespace tarno::prova {

inline constexpr std::string_view ORIGINE_VISORE = "https://www.tarno.example";
inline constexpr std::string_view ORIGINE_LOCALE = "tarno://localhost";

inline shell::Indirizzi indirizzi_prova(std::string salute) {
  return shell::Indirizzi{std::string(ORIGINE_VISORE) + "/viewer-3d/viewer?desktop=1", std::move(salute),
                          std::string(ORIGINE_VISORE), "www.tarno.example",
                          std::string(ORIGINE_VISORE) + "/viewer-3d/viewer", "www.tarno.example/viewer-3d"};
}

// One request as the engine would describe it.
struct Invio {
  std::string comando;
  std::optional<std::string> origine;
  std::string corpo = "{}";
  bool grezzo = false;  // octet-stream body instead of JSON
  tarno::piattaforma::Intestazioni intestazioni = {};
  std::string finestra = "main";
  std::string metodo = "POST";
  bool firmata = true;  // signed as the shell's invocation function signs its calls
};

inline constexpr std::string_view SEGRETO_PROVA = "0123456789abcdef0123456789abcdef";

class Banco {
 public:
  // `salute`: the health address the connection check asks; `fili`: the most threads the pool
  // may have (one lets a test hold the pool).
  explicit Banco(std::string salute = "http://127.0.0.1:9/api/health", shell::LinguaApp lingua = shell::LinguaApp::IT,
                 unsigned fili = shell::Lavoratori::MASSIMO)
      : piattaforma(cartella.percorso()),
        servizi(piattaforma, indirizzi_prova(std::move(salute)), lingua),
        lavoratori(std::min(2u, fili), fili),
        canale(servizi, lavoratori, in_ordine, shell::Ammissione{std::string(ORIGINE_VISORE)}, std::string(SEGRETO_PROVA)) {}

  std::shared_ptr<RichiestaFinta> invia(Invio invio,
                                        std::expected<std::vector<std::uint8_t>, std::string> corpo_letto = {}) {
    tarno::piattaforma::Chiamata c;
    c.comando = std::move(invio.comando);
    c.etichetta_finestra = std::move(invio.finestra);
    c.metodo = std::move(invio.metodo);
    c.origine = std::move(invio.origine);
    c.intestazioni = std::move(invio.intestazioni);
    c.intestazioni.emplace_back("content-type", invio.grezzo ? "application/octet-stream" : "application/json");
    if (invio.firmata) c.intestazioni.emplace_back(protocollo::INTESTAZIONE_INVOCAZIONE, SEGRETO_PROVA);
    if (corpo_letto) *corpo_letto = byte_di(invio.corpo);
    auto richiesta = std::make_shared<RichiestaFinta>(std::move(c), std::move(corpo_letto));
    canale.ricevi(richiesta);
    return richiesta;
  }

  // A model file in the run's folder, queued as a launch would queue it.
  std::filesystem::path in_attesa(const std::string& nome, std::string_view contenuto,
                                  shell::Azione azione = shell::Azione::Apri) {
    const auto p = cartella / nome;
    scrivi_file(p, contenuto);
    servizi.intake.consegna_file({p}, azione);
    return p;
  }

  // Runs what the UI thread was given until the page's process was asked for `n` writes (the
  // target is prepared on the writing thread first); false after five seconds.
  bool attendi_scritture(std::size_t n) {
    for (int i = 0; i < 500; ++i) {
      piattaforma.esegui_posticipati();
      if (piattaforma.principale.scritture.size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  CartellaProva cartella;
  PiattaformaFinta piattaforma;
  shell::Servizi servizi;
  shell::Lavoratori lavoratori;  // after servizi: its threads end first
  shell::Lavoratori in_ordine{1, 1};
  shell::Canale canale;
};

}  // namespace tarno::prova
