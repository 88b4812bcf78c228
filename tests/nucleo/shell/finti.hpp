// Test doubles of the platform (window, command request, platform) and small file helpers for
// the shell's core tests. Test code only.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tarno/prova/file_aperto.hpp"
#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/prova/file.hpp"

namespace tarno::prova {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> byte_di(std::string_view testo) {
  return {testo.begin(), testo.end()};
}

inline std::string testo_di(const std::vector<std::uint8_t>& byte) {
  return {byte.begin(), byte.end()};
}

// The header the invocation function sends beside a deposit of `byte` bytes (a decimal count as
// announced): the first of `contenuto` (zeros where it is shorter) in lower-case hex; empty when
// the count is not a number.
inline std::string inizio_deposito(std::string_view byte, std::string_view contenuto = {}) {
  std::uint64_t n = 0;
  for (char c : byte) {
    if (c < '0' || c > '9' || n > (std::uint64_t{1} << 60)) return {};
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (byte.empty()) return {};
  static constexpr char CIFRE[] = "0123456789abcdef";
  std::string testo;
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(n, 16); ++i) {
    const auto b = i < contenuto.size() ? static_cast<unsigned char>(contenuto[i]) : 0u;
    testo += CIFRE[b >> 4];
    testo += CIFRE[b & 15];
  }
  return testo;
}

// The main window: records what the core asked of it. UI thread only, like the real one.
class FinestraFinta final : public piattaforma::Finestra {
 public:
  FinestraFinta() = default;
  FinestraFinta(const FinestraFinta&) = delete;
  FinestraFinta& operator=(const FinestraFinta&) = delete;
  // The page process's handles of writes never completed go with it (a folder holding an open
  // file cannot be removed on Windows).
  ~FinestraFinta() override = default;
  void mostra() override { ++mostrata; }
  void massimizza() override { ++massimizzata; }
  void porta_avanti() override { ++portata_avanti; }
  std::expected<void, std::string> naviga(const std::string& indirizzo) override {
    navigazioni.push_back(indirizzo);
    if (errore_navigazione) return std::unexpected(*errore_navigazione);
    return {};
  }
  void valuta_script(const std::string& script) override { script_valutati.push_back(script); }
  bool porgi_file(const std::string& id, const fs::path& percorso, std::shared_ptr<const sistema::FileAperto>,
                  std::function<void()> preso) override {
    porti.emplace_back(id, percorso);
    ritiri.push_back(porgere ? std::move(preso) : nullptr);
    return porgere;
  }
  // The page's process: a read is recorded; a write waits in `scritture` until the test calls
  // completa_scritture(), which writes each deposit found in `depositi` into its file, as the
  // page's process would, and answers.
  bool memoria_pagina() const override { return memoria; }
  bool porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                        std::function<void(bool)> letto) override {
    const bool preso = memoria && porgere;
    in_memoria.push_back({id, nome_di(file), byte, preso ? std::move(letto) : nullptr});
    return preso;
  }
  static fs::path nome_di(const sistema::FileAperto& file) { return prova::nome_di(file); }
  // The page's process ended read `i` (in the order of porgi_in_memoria): whole or not.
  void leggi(std::size_t i, bool intero) {
    if (auto letto = std::exchange(in_memoria.at(i).letto, nullptr)) letto(intero);
  }
  void lascia_deposito(const std::string& id) override { lasciati.push_back(id); }
  void scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                         std::function<void(std::expected<void, std::string>)> poi) override {
    // As the page's process gets it: another handle of the same open file.
    auto copia = file.duplica();
    scritture.push_back({id, nome_di(file), copia ? std::move(*copia) : sistema::FileAperto(), byte,
                         std::move(poi)});
  }
  // Returns how many writes it answered.
  int completa_scritture() {
    int quante = 0;
    while (!scritture.empty()) {
      auto s = std::move(scritture.front());
      scritture.erase(scritture.begin());
      auto it = depositi.find(s.id);
      if (it == depositi.end() || it->second.size() != s.byte) {
        s.poi(std::unexpected("deposito sconosciuto"));
      } else {
        const bool scritto = s.file.scrivi_tutto_a(it->second, 0).has_value();
        depositi.erase(it);
        s.poi(scritto ? std::expected<void, std::string>() : std::unexpected("scrittura non riuscita"));
      }
      s.file.chiudi();
      ++quante;
    }
    return quante;
  }
  void imposta_avanzamento(Avanzamento stato, int valore) override {
    avanzamenti.emplace_back(stato, valore);
    eventi.push_back("avanzamento");
  }
  std::expected<bool, std::string> ha_il_fuoco() override {
    eventi.push_back("fuoco");
    return fuoco;
  }
  void richiedi_attenzione() override {
    ++attenzioni;
    eventi.push_back("attenzione");
  }
  // The engine takes hand-over `i` (in the order of porgi_file): its effects run now.
  void prendi(std::size_t i) {
    if (auto preso = std::exchange(ritiri.at(i), nullptr)) preso();
  }
  piattaforma::StatoFinestra stato() const override { return {}; }

  std::optional<bool> schermo_intero() override { return intero; }
  void imposta_schermo_intero(bool acceso) override {
    richieste_schermo_intero.push_back(acceso);
    intero = acceso;
  }

  int mostrata = 0;
  int massimizzata = 0;
  int portata_avanti = 0;
  std::vector<std::string> navigazioni;
  std::vector<std::string> script_valutati;
  std::optional<std::string> errore_navigazione;
  std::vector<std::pair<std::string, fs::path>> porti;  // files handed to the page from disk
  std::vector<std::function<void()>> ritiri;             // their effects, run by prendi()
  bool porgere = true;  // false: as if the window had no page
  bool memoria = false;  // whether the page's process runs the shell's extension
  struct InMemoria {
    std::string id;
    fs::path percorso;  // what the open file handed over is
    std::uint64_t byte;
    std::function<void(bool)> letto;  // run by leggi()
  };
  std::vector<InMemoria> in_memoria;
  std::vector<std::string> lasciati;  // deposits the page's process was told to drop
  struct Scrittura {
    std::string id;
    fs::path percorso;  // what the open file handed over is
    sistema::FileAperto file;  // the page process's handle of it, closed by completa_scritture
    std::uint64_t byte;
    std::function<void(std::expected<void, std::string>)> poi;
  };
  std::vector<Scrittura> scritture;
  std::map<std::string, std::vector<std::uint8_t>> depositi;  // id → the page's bytes
  std::vector<std::pair<Avanzamento, int>> avanzamenti;
  std::expected<bool, std::string> fuoco = true;  // the answer to ha_il_fuoco
  int attenzioni = 0;
  std::vector<std::string> eventi;  // the progress and attention calls, in order
  std::optional<bool> intero = false;  // nothing: as if the window could not tell
  std::vector<bool> richieste_schermo_intero;
};

// A submenu of the installed bar: keeps the items it was last given (and how often).
class SottomenuFinto final : public piattaforma::Sottomenu {
 public:
  void sostituisci(std::vector<piattaforma::VoceMenu> voci) override {
    std::lock_guard b(blocco_);
    voci_ = std::move(voci);
    ++ricostruzioni_;
  }
  std::vector<piattaforma::VoceMenu> voci() const {
    std::lock_guard b(blocco_);
    return voci_;
  }
  int ricostruzioni() const {
    std::lock_guard b(blocco_);
    return ricostruzioni_;
  }

 private:
  mutable std::mutex blocco_;  // guards the fields below
  std::vector<piattaforma::VoceMenu> voci_;
  int ricostruzioni_ = 0;
};

// One request of the open dialog, answered by the test through `poi`.
struct SceltaFile {
  std::string titolo;
  piattaforma::FiltroFile filtro;
  std::optional<fs::path> cartella;
  std::function<void(std::optional<fs::path>)> poi;
};

// A watch of a folder: lives in `attive` until destroyed, so that a test can see what is
// watched and call the handler as the watcher's thread would.
class OsservazioneFinta final : public piattaforma::OsservazioneCartella {
 public:
  OsservazioneFinta(std::vector<OsservazioneFinta*>& attive, fs::path c, piattaforma::GestoreCartella g)
      : cartella(std::move(c)), gestore(std::move(g)), attive_(attive) {
    attive_.push_back(this);
  }
  ~OsservazioneFinta() override { std::erase(attive_, this); }
  const fs::path cartella;
  const piattaforma::GestoreCartella gestore;

 private:
  std::vector<OsservazioneFinta*>& attive_;
};

// The platform: work posted to the UI thread waits in a queue until the test runs it with
// esegui_posticipati(), on the test's thread, as the event loop would.
class PiattaformaFinta final : public piattaforma::Piattaforma {
 public:
  explicit PiattaformaFinta(fs::path radice)
      : configurazione(radice / "config" / "example.tarno.viewer"),
        cache(radice / "cache" / "example.tarno.viewer") {}

  void sul_thread_ui(std::function<void()> fn) override {
    usata();
    std::lock_guard b(blocco_);
    posticipati_.push_back(std::move(fn));
  }
  // Runs everything posted so far (and whatever that posts in turn); returns how many ran.
  int esegui_posticipati() {
    int quanti = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard b(blocco_);
        if (posticipati_.empty()) return quanti;
        fn = std::move(posticipati_.front());
        posticipati_.pop_front();
      }
      fn();
      ++quanti;
    }
  }
  std::expected<piattaforma::Finestra*, std::string> crea_finestra(
      const piattaforma::ImpostazioniFinestra& imp) override {
    create.push_back(imp);
    return &principale;
  }
  piattaforma::Finestra* finestra(std::string_view etichetta) override {
    usata();
    return etichetta == "main" && con_finestra ? &principale : nullptr;
  }
  std::vector<piattaforma::Rettangolo> schermi() override { return {}; }
  void apri_nel_browser(const std::string& indirizzo) override { nel_browser.push_back(indirizzo); }
  void aggiungi_documento_recente(const fs::path& percorso) override {
    documenti_recenti.push_back(percorso);
  }
  std::optional<fs::path> cartella_configurazione() override {
    usata();
    return configurazione;
  }
  std::optional<fs::path> cartella_cache() override {
    usata();
    return cache;
  }
  std::string lingua_preferita() override { return lingua; }
  std::string_view host_risorse() const override { return host; }
  void messaggio_informativo(std::string titolo, std::string messaggio) override {
    usata();
    std::lock_guard b(blocco_);
    messaggi_.emplace_back(std::move(titolo), std::move(messaggio));
  }
  std::expected<std::map<std::string, std::shared_ptr<piattaforma::Sottomenu>>, std::string> imposta_menu(
      std::vector<piattaforma::VoceMenu> b, std::function<void(const std::string&)> al_comando) override {
    if (errore_menu) return std::unexpected(*errore_menu);
    barra = std::move(b);
    comando_menu = std::move(al_comando);
    std::map<std::string, std::shared_ptr<piattaforma::Sottomenu>> con_id;
    auto visita = [&](auto& self, const std::vector<piattaforma::VoceMenu>& voci) -> void {
      for (const auto& v : voci) {
        if (v.tipo != piattaforma::VoceMenu::Tipo::Sottomenu) continue;
        if (!v.id.empty()) con_id[v.id] = sottomenu[v.id] = std::make_shared<SottomenuFinto>();
        self(self, v.figli);
      }
    };
    visita(visita, barra);
    return con_id;
  }
  void scegli_file(std::string titolo, piattaforma::FiltroFile filtro, std::optional<fs::path> cartella,
                   std::function<void(std::optional<fs::path>)> poi) override {
    scelte.push_back({std::move(titolo), std::move(filtro), std::move(cartella), std::move(poi)});
  }
  void mostra_nella_cartella(const fs::path& percorso) override { mostrati.push_back(percorso); }
  void esci() override { ++uscite; }

  // The information boxes shown so far: (title, message), in order.
  std::vector<std::pair<std::string, std::string>> messaggi() {
    std::lock_guard b(blocco_);
    return messaggi_;
  }
  std::expected<std::unique_ptr<piattaforma::OsservazioneCartella>, std::string> osserva_cartella(
      const fs::path& cartella, piattaforma::GestoreCartella gestore) override {
    usata();
    if (errore_osservazione) return std::unexpected(*errore_osservazione);
    return std::make_unique<OsservazioneFinta>(osservazioni, cartella, std::move(gestore));
  }
  void dialogo_salva(const piattaforma::DialogoSalva& proposte,
                     std::function<void(std::optional<fs::path>)> poi) override {
    dialoghi.push_back(proposte);
    risposte_dialogo.push_back(std::move(poi));
  }
  void notifica(const std::string& titolo, const std::string& corpo) override {
    usata();
    notifiche.emplace_back(titolo, corpo);
    principale.eventi.push_back("notifica");
  }

  // A question box: recorded with its answer function, which the test calls when it likes.
  struct Domanda {
    std::string titolo, messaggio, accetta, rifiuta;
    std::function<void(bool)> risposta;
  };
  void chiedi_conferma(std::string titolo, std::string messaggio, std::string accetta,
                       std::string rifiuta, std::function<void(bool)> risposta) override {
    usata();
    std::lock_guard b(blocco_);
    domande_.push_back({std::move(titolo), std::move(messaggio), std::move(accetta),
                        std::move(rifiuta), std::move(risposta)});
  }
  std::vector<Domanda> domande() {
    std::lock_guard b(blocco_);
    return domande_;
  }
  std::optional<fs::path> eseguibile_in_uso() override {
    usata();
    return eseguibile;
  }
  bool riavvia(const fs::path& programma, std::vector<std::string> argomenti) override {
    riavvii.emplace_back(programma, std::move(argomenti));
    return riavvio_riesce;
  }

  // Set by a test where the backend would destroy the platform: every later call of a member
  // that other threads may call is counted in `usata_da_spenta`, for the test to check.
  std::atomic<bool> spenta{false};
  std::atomic<int> usata_da_spenta{0};

  FinestraFinta principale;
  bool con_finestra = true;
  std::optional<fs::path> eseguibile;  // what eseguibile_in_uso answers
  std::vector<std::pair<fs::path, std::vector<std::string>>> riavvii;  // UI thread
  bool riavvio_riesce = true;
  std::vector<piattaforma::ImpostazioniFinestra> create;
  std::vector<std::string> nel_browser;
  std::vector<fs::path> documenti_recenti;
  std::optional<fs::path> configurazione;
  std::optional<fs::path> cache;
  std::string lingua = "it_IT.UTF-8";
  std::string_view host;  // what host_risorse answers
  std::vector<OsservazioneFinta*> osservazioni;         // the live watches
  std::optional<std::string> errore_osservazione;       // set: watching a folder fails
  std::vector<piattaforma::DialogoSalva> dialoghi;  // save dialogs shown, in order
  // The answer of each dialog shown, called by the test as the user would answer it.
  std::vector<std::function<void(std::optional<fs::path>)>> risposte_dialogo;
  std::vector<std::pair<std::string, std::string>> notifiche;
  // The menu: the bar installed, its handler, the submenus with an id; a failure to simulate.
  std::vector<piattaforma::VoceMenu> barra;
  std::function<void(const std::string&)> comando_menu;
  std::map<std::string, std::shared_ptr<SottomenuFinto>> sottomenu;
  std::optional<std::string> errore_menu;
  std::vector<SceltaFile> scelte;  // open dialogs shown, unanswered until the test calls poi
  std::vector<fs::path> mostrati;  // files shown in the file manager
  int uscite = 0;

 private:
  void usata() {
    if (spenta.load()) ++usata_da_spenta;
  }

  std::mutex blocco_;  // guards posticipati_, messaggi_ and domande_
  std::vector<std::pair<std::string, std::string>> messaggi_;
  std::vector<Domanda> domande_;
  std::deque<std::function<void()>> posticipati_;
};

// One command request. Records whether the body was read and every answer; the body is handed
// over at once, as a backend whose body has already arrived would.
class RichiestaFinta final : public piattaforma::RichiestaComando {
 public:
  explicit RichiestaFinta(piattaforma::Chiamata chiamata,
                          std::expected<std::vector<std::uint8_t>, std::string> corpo = {})
      : chiamata_(std::move(chiamata)), corpo_(std::move(corpo)) {}

  const piattaforma::Chiamata& chiamata() const override { return chiamata_; }
  void leggi_corpo(
      std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi) override {
    {
      std::lock_guard b(blocco_);
      ++letture_corpo_;
    }
    poi(corpo_);
  }
  void rispondi(piattaforma::Risposta risposta) override {
    std::lock_guard b(blocco_);
    risposte_.push_back(std::move(risposta));
    filo_risposta_ = std::this_thread::get_id();
    segnale_.notify_all();
  }

  int letture_corpo() const {
    std::lock_guard b(blocco_);
    return letture_corpo_;
  }
  std::size_t risposte() const {
    std::lock_guard b(blocco_);
    return risposte_.size();
  }
  // The first answer; waits up to `limite` for it (commands that answer from the pool answer a
  // little later). Throws when none came.
  piattaforma::Risposta risposta(std::chrono::milliseconds limite = std::chrono::seconds(10)) const {
    std::unique_lock b(blocco_);
    segnale_.wait_for(b, limite, [this] { return !risposte_.empty(); });
    if (risposte_.empty()) throw std::runtime_error("nessuna risposta");
    return risposte_.front();
  }
  std::thread::id filo_risposta() const {
    std::lock_guard b(blocco_);
    return filo_risposta_;
  }

 private:
  const piattaforma::Chiamata chiamata_;
  const std::expected<std::vector<std::uint8_t>, std::string> corpo_;
  mutable std::mutex blocco_;  // guards the fields below
  mutable std::condition_variable segnale_;
  int letture_corpo_ = 0;
  std::vector<piattaforma::Risposta> risposte_;
  std::thread::id filo_risposta_;
};

// The value of header `nome` of an answer, or none.
inline std::optional<std::string> intestazione(const piattaforma::Risposta& r, std::string_view nome) {
  for (const auto& [n, v] : r.intestazioni)
    if (n == nome) return v;
  return std::nullopt;
}

}  // namespace tarno::prova
