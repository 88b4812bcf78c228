// The native menu's set-up and its event handler, on the platform double: what each id does to
// the pending files, the page, the window, the stores and the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.hpp"
#include "tarno/shell/menu.hpp"

namespace tarno::shell {
namespace {

namespace fs = std::filesystem;
using prova::Banco;

// Copies the paths out under the state's lock, so a test can compare the result without holding
// it. Inside BancoMenu this name finds Banco's two-argument member instead, which queues a file.
std::vector<fs::path> in_attesa(Servizi& s) {
  std::lock_guard b(s.stato.blocco);
  std::vector<fs::path> percorsi;
  for (const auto& f : s.stato.in_attesa) percorsi.push_back(f.percorso);
  return percorsi;
}

// Flattens the entries to plain strings so that a whole menu compares in one line; a separator,
// whatever its text, becomes "---".
std::vector<std::string> testi(const std::vector<piattaforma::VoceMenu>& voci) {
  std::vector<std::string> t;
  for (const auto& v : voci) t.push_back(v.tipo == piattaforma::VoceMenu::Tipo::Separatore ? "---" : v.testo);
  return t;
}

// The bar's handler, built as the set-up step builds it.
struct BancoMenu : Banco {
  // GoogleTest's fatal assertions cannot be used in a constructor, so a failed set-up throws and
  // the test fails before its body runs.
  BancoMenu() {
    auto esito = menu.costruisci();
    if (!esito) throw std::runtime_error(esito.error());
  }
  // Looks the submenu up on the platform at each call, so it shows the entries as last rebuilt;
  // at() throws if the set-up registered no such submenu.
  std::vector<std::string> recenti() { return testi(piattaforma.sottomenu.at("recenti")->voci()); }
  // A model opened as the page would open it: it becomes current and first in the list.
  fs::path aperto(const std::string& nome) {
    const auto p = in_attesa(nome, "solid x\n");
    // Plays the page's side in order: ask for the pending file, take the token from the answer,
    // then ask for the content with that token. The second request cannot be built before the
    // first has been answered.
    auto attesa = invia({.comando = "file_in_attesa", .origine = std::string(prova::ORIGINE_VISORE)});
    const auto gettone = nlohmann::json::parse(prova::testo_di(attesa->risposta().corpo))["gettone"];
    invia({.comando = "contenuto_file", .origine = std::string(prova::ORIGINE_VISORE),
           .corpo = nlohmann::json{{"gettone", gettone}}.dump()});
    // Runs the work put off to the platform's loop, so the caller finds its effects already in
    // place.
    piattaforma.esegui_posticipati();
    return p;
  }
  // Initialised from Banco's servizi, which exists by then because the base is built before this
  // member; it is also destroyed before the base.
  GestoreMenu menu{servizi};
};

TEST(Menu, CostruzioneERicostruzioneDeiRecenti) {
  BancoMenu b;
  ASSERT_EQ(b.piattaforma.barra.size(), 3u);
  EXPECT_EQ(b.piattaforma.barra[0].figli[1].id, "recenti");
  EXPECT_EQ(b.recenti(), (std::vector<std::string>{"(nessun file)"}));
  b.aperto("staffa_1 & 2.stl");
  // The name holds an underscore and an ampersand, characters some menu toolkits read as shortcut
  // marks; the core must hand the text over unchanged.
  EXPECT_EQ(b.recenti(), (std::vector<std::string>{"staffa_1 & 2.stl", "---", "Svuota elenco"}));
  // Through the bar's own handler, as a chosen item arrives.
  b.piattaforma.comando_menu("svuota_recenti");
  EXPECT_EQ(b.recenti(), (std::vector<std::string>{"(nessun file)"}));
  EXPECT_TRUE(b.servizi.recenti.istantanea().voci.empty());
}

TEST(Menu, BarraNonCreataFallisceLaPreparazione) {
  // A plain Banco, since BancoMenu would build the bar in its constructor, before the error below
  // could be set.
  Banco b;
  b.piattaforma.errore_menu = "menu non creato";
  GestoreMenu menu(b.servizi);
  EXPECT_EQ(menu.costruisci(), std::unexpected(std::string("menu non creato")));
}

TEST(Menu, Recente) {
  BancoMenu b;
  std::vector<fs::path> file;
  for (const char* nome : {"a.stl", "b.stl", "c.stl"}) file.push_back(b.aperto(nome));
  // The list is newest first: entry 2 is the first file opened.
  for (const char* id : {"recente:-1", "recente:x", "recente:", "recente:3", "recente:99999999999999999999"})
    b.menu.evento(id);
  EXPECT_TRUE(in_attesa(b.servizi).empty());
  // A leading plus is accepted. The list reads c, b, a, so position 2 is a.stl, which is file[0].
  b.menu.evento("recente:+2");
  EXPECT_EQ(in_attesa(b.servizi), (std::vector<fs::path>{file[0]}));
  // Choosing an entry only queued it and did not reorder the list, so position 1 is still b.stl.
  fs::remove(file[1]);  // entry 1 is gone: nothing is queued, nothing shown
  b.menu.evento("recente:1");
  EXPECT_EQ(in_attesa(b.servizi).size(), 1u);
  EXPECT_TRUE(b.piattaforma.messaggi().empty());
}

TEST(Menu, ScriptNellaPagina) {
  BancoMenu b;
  // The format ends up inside script text, so only an exact known name may pass: the upper-case
  // form, a format not offered for export and an empty one all evaluate nothing.
  for (const char* id : {"esporta:STL", "esporta:step", "esporta:", "recenti_vuoto", "nulla"}) b.menu.evento(id);
  EXPECT_TRUE(b.piattaforma.principale.script_valutati.empty());
  b.menu.evento("esporta:3mf");
  b.menu.evento("ricarica");
  // Both scripts test for the page's object first: without it the export does nothing and the
  // reload falls back to the browser's own.
  EXPECT_EQ(b.piattaforma.principale.script_valutati,
            (std::vector<std::string>{"window.Esporta && window.Esporta.avvia('3mf')",
                                      "window.TarnoPonte && window.TarnoPonte.ricarica ? "
                                      "window.TarnoPonte.ricarica() : location.reload()"}));
  b.piattaforma.con_finestra = false;  // no window: ignored
  b.menu.evento("ricarica");
  EXPECT_EQ(b.piattaforma.principale.script_valutati.size(), 2u);
}

TEST(Menu, Mostra) {
  BancoMenu b;
  b.menu.evento("mostra");  // nothing opened yet
  const auto p = b.aperto("pezzo.step");
  b.menu.evento("mostra");
  EXPECT_EQ(b.piattaforma.mostrati, (std::vector<fs::path>{p}));
  fs::remove(p);
  b.menu.evento("mostra");
  b.invia({.comando = "nessun_percorso", .origine = std::string(prova::ORIGINE_VISORE)});
  b.menu.evento("mostra");
  using Coppia = std::pair<std::string, std::string>;
  // One text serves each refusal here, both with no model opened and with a model whose file has
  // since been deleted.
  const Coppia testo26{"Tarno 3D Viewer", "Questo modello non è stato aperto da un file del computer."};
  EXPECT_EQ(b.piattaforma.messaggi(), (std::vector<Coppia>{testo26, testo26, testo26}));
  EXPECT_EQ(b.piattaforma.mostrati.size(), 1u);
}

TEST(Menu, CacheVersionePaginaEsci) {
  BancoMenu b;
  const auto cartella = b.servizi.cartella_cache->percorso();
  fs::create_directories(cartella);
  prova::scrivi_file(cartella / "voce.bin", "x");
  b.menu.evento("svuota_cache");
  EXPECT_FALSE(fs::exists(cartella / "voce.bin"));
  b.menu.evento("svuota_cache");  // nothing to remove: the box all the same
  b.menu.evento("versione");
  b.menu.evento("pagina");
  using Coppia = std::pair<std::string, std::string>;
  // Opening the web page adds no box, so three events with a message give exactly three entries.
  EXPECT_EQ(b.piattaforma.messaggi(),
            (std::vector<Coppia>{{"Tarno 3D Viewer", "Cache dei modelli svuotata."},
                                 {"Tarno 3D Viewer", "Cache dei modelli svuotata."},
                                 {"Informazioni su Tarno 3D Viewer",
                                  "Tarno 3D Viewer 1.1.0\n\nwww.tarno.example/viewer-3d"}}));
  EXPECT_EQ(b.piattaforma.nel_browser, (std::vector<std::string>{"https://www.tarno.example/viewer-3d/viewer"}));
  EXPECT_EQ(b.piattaforma.uscite, 0);
  b.menu.evento("esci");
  EXPECT_EQ(b.piattaforma.uscite, 1);
}

TEST(Menu, SchermoInteroEAggiornamenti) {
  BancoMenu b;
  b.menu.evento("schermo_intero");
  b.menu.evento("schermo_intero");
  b.piattaforma.principale.intero = std::nullopt;  // the window cannot tell: full screen
  b.menu.evento("schermo_intero");
  // Each request is the opposite of the state the window reports: off gives true, on gives false,
  // and an unknown state counts as off, giving true again.
  EXPECT_EQ(b.piattaforma.principale.richieste_schermo_intero, (std::vector<bool>{true, false, true}));

  b.menu.evento("aggiornamenti");  // no update check yet: nothing happens
  std::vector<LinguaApp> richieste;
  b.menu.controlla_aggiornamenti = [&](LinguaApp l) { richieste.push_back(l); };
  b.menu.evento("aggiornamenti");
  // Just one request: the event sent before the callback was set is dropped, not kept for later.
  // The language passed is that of the services.
  EXPECT_EQ(richieste, (std::vector<LinguaApp>{LinguaApp::IT}));
}

TEST(Menu, Apri) {
  BancoMenu b;
  b.menu.evento("apri");
  ASSERT_EQ(b.piattaforma.scelte.size(), 1u);
  // Refers into scelte, so it must not be used after the clear() further down.
  const auto& prima = b.piattaforma.scelte[0];
  EXPECT_EQ(prima.titolo, "Apri…");
  EXPECT_EQ(prima.filtro.nome, "Modelli 3D");
  EXPECT_EQ(prima.filtro.estensioni, (std::vector<std::string>{"stl", "step", "stp", "igs", "iges", "3mf", "obj",
                                                              "ply", "zip", "glb", "gltf"}));
  EXPECT_EQ(prima.cartella, std::nullopt);
  // The dialog does not block: the double records it with its continuation, and the test plays the
  // user by calling poi with a path or with nothing.
  prima.poi(std::nullopt);  // cancelled
  EXPECT_TRUE(in_attesa(b.servizi).empty());
  // A name typed by hand outside the list, and a file that does not exist, are refused.
  prova::scrivi_file(b.cartella / "nota.txt", "x");
  // Each refused path breaks one rule only: this file exists but has an unlisted extension, the
  // next has a listed extension but does not exist.
  prima.poi(b.cartella / "nota.txt");
  prima.poi(b.cartella / "assente.stl");
  EXPECT_TRUE(in_attesa(b.servizi).empty());
  prova::scrivi_file(b.cartella / "MAIUSCOLO.STL", "solid");
  // The extension is matched whatever its case, and the path is queued with its original spelling.
  prima.poi(b.cartella / "MAIUSCOLO.STL");
  EXPECT_EQ(in_attesa(b.servizi), (std::vector<fs::path>{b.cartella / "MAIUSCOLO.STL"}));

  // With a model from disk on screen the dialog starts in its folder.
  fs::create_directories(b.cartella / "progetti");
  b.piattaforma.scelte.clear();
  const auto corrente = b.aperto("progetti/staffa.step");
  b.menu.evento("apri");
  ASSERT_EQ(b.piattaforma.scelte.size(), 1u);
  EXPECT_EQ(b.piattaforma.scelte[0].cartella, corrente.parent_path());
}

TEST(Menu, Lingua) {
  prova::CartellaProva d;
  prova::PiattaformaFinta p(d.percorso());
  // Built by hand instead of through Banco because the language is given to the services when they
  // are constructed. Each object here uses the one declared before it, so the order of declaration
  // matters.
  Servizi s(p, prova::indirizzi_prova("http://127.0.0.1:9/api/health"), LinguaApp::DE);
  GestoreMenu menu(s);
  ASSERT_TRUE(menu.costruisci());
  EXPECT_EQ(testi(p.sottomenu.at("recenti")->voci()), (std::vector<std::string>{"(keine Dateien)"}));
  menu.evento("mostra");
  menu.evento("versione");
  using Coppia = std::pair<std::string, std::string>;
  EXPECT_EQ(p.messaggi(), (std::vector<Coppia>{{"Tarno 3D Viewer", "Dieses Modell wurde nicht aus einer Datei geöffnet."},
                                               {"Über Tarno 3D Viewer", "Tarno 3D Viewer 1.1.0\n\nwww.tarno.example/viewer-3d"}}));
}

}  // namespace
}  // namespace tarno::shell
