// The update checks as the user meets them: what is shown, asked and done, at start-up and from
// the menu, against real HTTPS on loopback and packages signed by the minisign tool. The platform
// is the test double of the shell's tests; the real boxes and the restart are end-to-end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "banco.hpp"
#include "finti.hpp"
#include "tarno/updates/aggiorna.hpp"
#include "tarno/menu/testi.hpp"
#include "tarno/shell/lingua.hpp"

namespace tarno::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using menu::LinguaApp;

// Polls `condizione` on the test's own thread every 10 ms until it holds or the limit passes. It
// returns false instead of failing, so the caller decides with ASSERT or EXPECT. The condition may
// have effects of its own: some tests pass one that runs the posted tasks.
template <typename F>
bool attendi(F condizione, std::chrono::milliseconds limite = 20s) {
  const auto fine = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fine) {
    if (condizione()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts.
  return condizione();
}

// Builds the expected text from the app's own table, so a comparison proves which entry and
// version were used, not the wording. The wording is pinned by the literal Italian sentences in
// two of the tests.
std::string atteso(LinguaApp l, std::size_t n, std::optional<std::string_view> v = std::nullopt) {
  return menu::con_versione(menu::testo(l, n), v);
}

// Each test publishes a version, starts a check on an `Aggiornamenti` from `controlli()`, and
// reads the outcome from the platform double and from the server's list of requests. Checks run in
// the background, so a test waits with `attendi` before it looks at what they did.
class Controlli : public BancoAggiornamenti {
 protected:
  void SetUp() override {
    BancoAggiornamenti::SetUp();
    // Set after the base's SetUp, so nothing done there can overwrite it.
    imp_.endpoint = indirizzo("/latest.json");
  }

  // The settings are handed over as a function that copies `imp_` when called, so a test changes
  // `imp_` before it starts the check. The list of open models is what a restart must receive as
  // its arguments. With the default wait of zero a start-up check goes out at once.
  std::unique_ptr<Aggiornamenti> controlli(std::chrono::milliseconds attesa = 0ms) {
    return std::make_unique<Aggiornamenti>(
        p_, Aggiornamenti::Collegamenti{[this] { return imp_; },
                                        [] { return std::vector<std::string>{"/modelli/staffa.step"}; }},
        attesa);
  }
  // Publishes version `v` with `contenuto` as its package, signed by the release key.
  void pubblica(const std::string& v, const std::string& contenuto, std::string firma = {}) {
    prova::scrivi_file(tmp_ / "pacchetto", contenuto);
    // An empty `firma` means sign these very bytes for this version; a test that passes its own
    // can serve a package its signature does not match.
    if (firma.empty()) firma = prova::firma_rilascio(tmp_ / "pacchetto", chiavi_, v);
    server_->rotta("/p.tar.gz", risposta(200, contenuto));
    server_->rotta("/latest.json", risposta(200, testo_manifesto(v, indirizzo("/p.tar.gz"), firma)));
  }
  // Looks through every request the server has recorded in this test, so it serves both to wait
  // for a request and to show that one was never made.
  bool richiesto(const std::string& percorso) {
    for (const auto& r : server_->richieste())
      if (r.percorso == percorso) return true;
    return false;
  }
  // Waits for the first question and answers it.
  prova::PiattaformaFinta::Domanda rispondi(bool si) {
    // EXPECT, because ASSERT cannot be used in a function that returns a value. If no question
    // came, `at(0)` below throws and the test still fails.
    EXPECT_TRUE(attendi([&] { return !p_.domande().empty(); }));
    auto d = p_.domande().at(0);
    d.risposta(si);
    return d;
  }

  // Base members are built before this one, so `tmp_` already exists here. The `Aggiornamenti` of
  // a test is a local, so it goes before the platform it refers to.
  prova::PiattaformaFinta p_{tmp_.percorso()};
};

TEST_F(Controlli, StessaVersione) {
  pubblica("1.1.0", pacchetto_valido());
  {
    auto c = controlli();
    c->avvia_all_avvio(shell::testi_aggiornamenti(LinguaApp::IT));
    // Seeing the request only proves that the check has begun; leaving the block ends it, and only
    // then does the absence of messages mean anything.
    ASSERT_TRUE(attendi([&] { return richiesto("/latest.json"); }));
  }  // the check has ended when its owner goes
  EXPECT_TRUE(p_.messaggi().empty());
  // The double keeps earlier messages, so each round waits for one more than the count so far.
  std::size_t mostrati = 0;
  for (const auto l : {LinguaApp::IT, LinguaApp::DE}) {
    auto c = controlli();
    c->avvia_dal_menu(shell::testi_aggiornamenti(l));
    ASSERT_TRUE(attendi([&] { return p_.messaggi().size() == mostrati + 1; }));
    EXPECT_EQ(p_.messaggi().back(), std::make_pair(atteso(l, 17), atteso(l, 21, "1.1.0")));
    ++mostrati;
  }
  EXPECT_TRUE(p_.domande().empty());
}

TEST_F(Controlli, ServerAssente) {
  imp_.endpoint = "https://localhost:" + std::to_string(prova::porta_chiusa()) + "/latest.json";
  {
    auto c = controlli();
    c->avvia_all_avvio(shell::testi_aggiornamenti(LinguaApp::IT));
  }
  // The same failure is silent at start-up and answered with text 22 from the menu, where the user
  // asked for the check.
  EXPECT_TRUE(p_.messaggi().empty());
  auto c = controlli();
  c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::EN));
  ASSERT_TRUE(attendi([&] { return !p_.messaggi().empty(); }));
  EXPECT_EQ(p_.messaggi().back(), std::make_pair(atteso(LinguaApp::EN, 17), atteso(LinguaApp::EN, 22)));
}

TEST_F(Controlli, ChiaveSegnapostoFallisceComeUnControllo) {
  // The manifest and package are properly signed; only the configured key is unusable. The check
  // must fail before the question, so the user is never offered an update that could not be
  // verified.
  imp_.chiave = "chiave pubblica minisign da fornire al rilascio";
  pubblica("1.2.0", pacchetto_valido());
  auto c = controlli();
  c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::IT));
  ASSERT_TRUE(attendi([&] { return !p_.messaggi().empty(); }));
  EXPECT_EQ(p_.messaggi().back().second, atteso(LinguaApp::IT, 22));
  EXPECT_TRUE(p_.domande().empty());
  EXPECT_FALSE(richiesto("/p.tar.gz"));
}

TEST_F(Controlli, DomandaNelleLingue) {
  pubblica("1.2.0", pacchetto_valido());
  std::size_t chieste = 0;
  // A refusal in one language does not silence the next round: each new check asks again and adds
  // one question.
  for (const auto l : {LinguaApp::IT, LinguaApp::EN, LinguaApp::FR}) {
    auto c = controlli();
    c->avvia_all_avvio(shell::testi_aggiornamenti(l));
    ASSERT_TRUE(attendi([&] { return p_.domande().size() == chieste + 1; }));
    const auto d = p_.domande().back();
    d.risposta(false);
    ++chieste;
    EXPECT_EQ(d.titolo, "Tarno 3D Viewer");
    EXPECT_EQ(d.messaggio, atteso(l, 18, "1.2.0"));
    EXPECT_EQ(d.accetta, atteso(l, 19));
    EXPECT_EQ(d.rifiuta, atteso(l, 20));
  }
  // A literal sentence, since the comparisons above take both sides from the same table and would
  // not notice a wrong wording or a version left out.
  EXPECT_EQ(atteso(LinguaApp::IT, 18, "1.2.0"),
            "È disponibile la versione 1.2.0. Installarla adesso? L'app si riavvia da sola.");
}

TEST_F(Controlli, PiuTardiNonCambiaNulla) {
  pubblica("1.2.0", pacchetto_valido());
  // Taken after publishing and before the check, so any difference later comes from the check.
  const auto prima = prova::elenco(tmp_ / "dati");
  {
    auto c = controlli();
    c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::IT));
    rispondi(false);
  }
  EXPECT_TRUE(p_.messaggi().empty());
  EXPECT_FALSE(richiesto("/p.tar.gz"));
  EXPECT_EQ(prova::elenco(tmp_ / "dati"), prima);
  // Zero tasks run means that no restart was left waiting for the UI thread.
  EXPECT_EQ(p_.esegui_posticipati(), 0);
  // Nothing is remembered: the next check asks again.
  auto c = controlli();
  c->avvia_all_avvio(shell::testi_aggiornamenti(LinguaApp::IT));
  // Two, because the question refused above is still in the double's list.
  EXPECT_TRUE(attendi([&] { return p_.domande().size() == 2; }));
}

TEST_F(Controlli, InstallaERiavviaConIlModelloAperto) {
  pubblica("1.2.0", pacchetto_valido());
  auto c = controlli();
  c->avvia_all_avvio(shell::testi_aggiornamenti(LinguaApp::IT));
  rispondi(true);
  // The restart is posted to the UI thread, which this loop plays by running the posted tasks; a
  // count above zero says that the installation got that far.
  ASSERT_TRUE(attendi([&] { return p_.esegui_posticipati() > 0; }));
  ASSERT_EQ(p_.riavvii.size(), 1u);
  // The program restarts from the new version's own folder, while the `corrente` link, whose
  // target is relative, has moved to the same version.
  EXPECT_EQ(p_.riavvii[0].first, radice_ / "versioni/1.2.0/bin/tarno-3d-viewer");
  EXPECT_EQ(p_.riavvii[0].second, std::vector<std::string>{"/modelli/staffa.step"});
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.2.0");
  EXPECT_TRUE(p_.messaggi().empty());
}

TEST_F(Controlli, RiavvioNonRiuscito) {
  pubblica("1.2.0", pacchetto_valido());
  p_.riavvio_riesce = false;
  auto c = controlli();
  c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::IT));
  rispondi(true);
  ASSERT_TRUE(attendi([&] { return p_.esegui_posticipati() > 0; }));
  EXPECT_EQ(p_.riavvii.size(), 1u);
  // The restart was tried once and refused, and the user is told with the general failure text.
  ASSERT_EQ(p_.messaggi().size(), 1u);
  EXPECT_EQ(p_.messaggi()[0].second, atteso(LinguaApp::IT, 22));
}

TEST_F(Controlli, PacchettoAlteratoMostraIlTesto22AncheAllAvvio) {
  auto contenuto = pacchetto_valido();
  prova::scrivi_file(tmp_ / "buono", contenuto);
  const auto firma = prova::firma_rilascio(tmp_ / "buono", chiavi_, "1.2.0");
  // Flips one bit a third of the way in: the length stays the same and the signature, made over
  // the good bytes, no longer matches.
  contenuto[contenuto.size() / 3] ^= 1;
  pubblica("1.2.0", contenuto, firma);
  auto c = controlli();
  c->avvia_all_avvio(shell::testi_aggiornamenti(LinguaApp::IT));
  rispondi(true);
  ASSERT_TRUE(attendi([&] { return !p_.messaggi().empty(); }));
  // Unlike a failed check at start-up, a failure after the user has said yes is shown.
  EXPECT_EQ(p_.messaggi()[0], std::make_pair(atteso(LinguaApp::IT, 17), atteso(LinguaApp::IT, 22)));
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.1.0");
  EXPECT_EQ(p_.esegui_posticipati(), 0);
  EXPECT_TRUE(p_.riavvii.empty());
}

TEST_F(Controlli, DaUnaCartellaDiCompilazioneNienteInstallazione) {
  pubblica("1.2.0", pacchetto_valido());
  // This path is not inside a `versioni` folder, so there is nowhere to install. The question is
  // still asked; the refusal comes after the yes and before any download.
  imp_.eseguibile = tmp_ / "build/prova/shell/tarno-3d-viewer";
  auto c = controlli();
  c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::IT));
  rispondi(true);
  ASSERT_TRUE(attendi([&] { return !p_.messaggi().empty(); }));
  EXPECT_EQ(p_.messaggi()[0].second, atteso(LinguaApp::IT, 22));
  EXPECT_FALSE(richiesto("/p.tar.gz"));
}

// A system-wide install (the package manager's) hears of a newer version in every language, at
// start-up and from the menu; nothing is asked, downloaded or written.
TEST_F(Controlli, InstallazioneDiSistemaAvvisaSenzaInstallare) {
  pubblica("1.2.0", pacchetto_valido());
  imp_.eseguibile = "/usr/bin/tarno-3d-viewer";
  // The whole temporary folder, not just `dati`. It is listed after `pubblica`, which writes the
  // package file there itself.
  const auto prima = prova::elenco(tmp_.percorso());
  std::size_t mostrati = 0;
  for (const auto l : {LinguaApp::IT, LinguaApp::EN, LinguaApp::DE, LinguaApp::FR}) {
    // Four languages by two ways of starting give eight messages, one per check.
    for (const bool dal_menu : {false, true}) {
      auto c = controlli();
      if (dal_menu) c->avvia_dal_menu(shell::testi_aggiornamenti(l));
      else c->avvia_all_avvio(shell::testi_aggiornamenti(l));
      ASSERT_TRUE(attendi([&] { return p_.messaggi().size() == mostrati + 1; }));
      EXPECT_EQ(p_.messaggi().back(), std::make_pair(atteso(l, 17), atteso(l, 27, "1.2.0")));
      ++mostrati;
    }
  }
  EXPECT_EQ(atteso(LinguaApp::IT, 27, "1.2.0"),
            "È disponibile la versione 1.2.0. Questa installazione si aggiorna con il gestore del software del sistema.");
  EXPECT_TRUE(p_.domande().empty());
  EXPECT_FALSE(richiesto("/p.tar.gz"));
  EXPECT_EQ(prova::elenco(tmp_.percorso()), prima);
  // Nothing newer: told from the menu as anywhere else.
  pubblica("1.1.0", pacchetto_valido());
  auto c = controlli();
  c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::IT));
  ASSERT_TRUE(attendi([&] { return p_.messaggi().size() == mostrati + 1; }));
  EXPECT_EQ(p_.messaggi().back().second, atteso(LinguaApp::IT, 21, "1.1.0"));
}

TEST(InstallazioneDiSistema, DoveLaTieneIlGestoreDelSoftware) {
  // The prefix must be a whole leading folder of an absolute path: `/usrx` only resembles `/usr`,
  // `/srv/usr` has it further in, and `usr/bin` is relative.
  const std::pair<const char*, bool> casi[] = {
      {"/usr/bin/tarno-3d-viewer", true},
      {"/usr/local/bin/tarno-3d-viewer", true},
      {"/opt/tarno/bin/tarno-3d-viewer", true},
      {"/home/anna/.local/share/example.tarno.viewer/versioni/1.1.0/bin/tarno-3d-viewer", false},
      {"/usrx/bin/tarno-3d-viewer", false},
      {"/srv/usr/bin/tarno-3d-viewer", false},
      {"usr/bin/tarno-3d-viewer", false},
      {"/", false},
  };
  for (const auto& [percorso, atteso] : casi) EXPECT_EQ(installazione_di_sistema(percorso), atteso) << percorso;
}

TEST_F(Controlli, DueControlliInsiemeChiedonoEntrambi) {
  pubblica("1.2.0", pacchetto_valido());
  auto c = controlli();
  c->avvia_all_avvio(shell::testi_aggiornamenti(LinguaApp::IT));
  c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::IT));
  // Neither check suppresses the other, even on the same object and with the first question still
  // unanswered.
  EXPECT_TRUE(attendi([&] { return p_.domande().size() == 2; }));
}

TEST_F(Controlli, DueAccettazioniUnaSolaInstallazione) {
  // The start-up check and the menu's both ask, and the user accepts both: one download, one
  // install, one restart, and no failure shown.
  pubblica("1.2.0", pacchetto_valido());
  auto c = controlli();
  c->avvia_all_avvio(shell::testi_aggiornamenti(LinguaApp::IT));
  c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::IT));
  ASSERT_TRUE(attendi([&] { return p_.domande().size() == 2; }));
  for (const auto& d : p_.domande()) d.risposta(true);
  ASSERT_TRUE(attendi([&] { return p_.esegui_posticipati() > 0; }));
  // Leaves the second acceptance time to start a download or restart of its own; the reset then
  // ends both checks, and the last run of posted tasks brings out any late restart before the
  // counting.
  std::this_thread::sleep_for(500ms);
  c.reset();  // both checks have ended
  p_.esegui_posticipati();
  EXPECT_EQ(p_.riavvii.size(), 1u);
  EXPECT_TRUE(p_.messaggi().empty());
  int scaricati = 0;
  // The comparison adds 1 for each request of the package and 0 for the others.
  for (const auto& r : server_->richieste()) scaricati += r.percorso == "/p.tar.gz";
  EXPECT_EQ(scaricati, 1);
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.2.0");
}

TEST_F(Controlli, IlControlloTogliIResiDiUnAggiornamentoInterrotto) {
  // What a kill during a download or an unpacking left: the partial package, the half-unpacked
  // folder, the aside folder and link of a switch. The next check removes them and nothing else.
  namespace fs = std::filesystem;
  // The shared suffix marks every leftover made here, so the expected listing can be had by
  // filtering it out.
  const std::string caso(32, 'a');
  fs::create_directories(imp_.cartella_scarichi);
  prova::scrivi_file(imp_.cartella_scarichi / ("pacchetto-" + caso), std::string(4096, 'x'));
  fs::create_directories(radice_ / "versioni" / (".1.2.0.nuova-" + caso) / "bin");
  prova::scrivi_file(radice_ / "versioni" / (".1.2.0.nuova-" + caso) / "bin/mezzo", "x");
  fs::create_directories(radice_ / "versioni" / (".1.2.0.vecchia-" + caso));
  fs::create_directory_symlink("versioni/1.1.0", radice_ / (".corrente-" + caso));
  // A folder in `versioni` that is neither a version nor a leftover: the cleaning must not touch
  // it.
  fs::create_directories(radice_ / "versioni/appunti");
  const auto resta = prova::elenco(tmp_ / "dati");  // taken again below, without the remains
  // The installed version again, so the check cleans and reports without asking or installing.
  pubblica("1.1.0", pacchetto_valido());
  auto c = controlli();
  c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::IT));
  ASSERT_TRUE(attendi([&] { return !p_.messaggi().empty(); }));
  EXPECT_TRUE(fs::is_empty(imp_.cartella_scarichi));
  std::vector<std::string> attesi;
  for (const auto& n : resta)
    if (n.find(caso) == std::string::npos) attesi.push_back(n);
  EXPECT_EQ(prova::elenco(tmp_ / "dati"), attesi);
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.1.0");
}

TEST_F(Controlli, LAttesaAllAvvioNonBloccaEFiniscePresto) {
  pubblica("1.1.0", pacchetto_valido());
  const auto inizio = std::chrono::steady_clock::now();
  {
    auto c = controlli(ATTESA_AVVIO);
    c->avvia_all_avvio(shell::testi_aggiornamenti(LinguaApp::IT));
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, 1s);  // returns at once
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(richiesto("/latest.json"));  // still waiting
  }  // the program ends during the wait: the wait is cut short
  // The 300 ms sleep is included, so the destructor must wake the waiting check instead of sitting
  // out the rest of `ATTESA_AVVIO`.
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, 5s);
  EXPECT_FALSE(richiesto("/latest.json"));
}

TEST_F(Controlli, UnaDomandaApertaNonTrattieneLaChiusura) {
  pubblica("1.2.0", pacchetto_valido());
  auto c = controlli();
  c->avvia_dal_menu(shell::testi_aggiornamenti(LinguaApp::IT));
  // The question is open and unanswered here, so the check is waiting for the user when its owner
  // is destroyed.
  ASSERT_TRUE(attendi([&] { return !p_.domande().empty(); }));
  const auto inizio = std::chrono::steady_clock::now();
  c.reset();  // declined by the end of the program
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, 2s);
  EXPECT_FALSE(richiesto("/p.tar.gz"));
  // The double still holds the callback after its owner has gone, so the callback must cope with
  // being called then.
  p_.domande()[0].risposta(true);  // an answer after the end changes nothing
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.1.0");
}

}  // namespace
}  // namespace tarno::updates
