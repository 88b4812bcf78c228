// The menu bar as data, the recent-files items, the ids' actions and the submenu's rebuild.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "finti.hpp"
#include "testi_attesi_sistema.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/menu/barra.hpp"
#include "tarno/menu/menu_recenti.hpp"

namespace tarno::menu {
namespace {

using piattaforma::VoceMenu;

// One line per item, indented by depth: "text #id ^accelerator" ("(off)" when disabled), "---"
// for a separator.
std::string disegna(const std::vector<VoceMenu>& voci, int profondita = 0) {
  std::string s;
  for (const auto& v : voci) {
    s += std::string(static_cast<std::size_t>(profondita) * 2, ' ');
    // A separator's other fields are not printed, so these comparisons say nothing about them.
    if (v.tipo == VoceMenu::Tipo::Separatore) {
      s += "---\n";
      continue;
    }
    s += v.testo;
    if (!v.id.empty()) s += " #" + v.id;
    if (!v.acceleratore.empty()) s += " ^" + v.acceleratore;
    if (!v.attiva) s += " (off)";
    s += "\n";
    // Children go one level deeper at two spaces a level: "File" gets none, "Esporta come" two and
    // "STL" four.
    if (v.tipo == VoceMenu::Tipo::Sottomenu) s += disegna(v.figli, profondita + 1);
  }
  return s;
}

TEST(Barra, ItalianoCompleta) {
  // Apart from recenti, the ids printed here are the ones azione_menu turns into actions, so
  // renaming one means changing both sides. The text of the mostra item comes from the header for
  // the system under test, where index 0 is Italian.
  EXPECT_EQ(disegna(barra_menu(LinguaApp::IT)),
            "File\n"
            "  Apri… #apri ^CmdOrCtrl+O\n"
            "  Apri recenti #recenti\n"
            "  ---\n"
            "  Esporta come\n"
            "    STL #esporta:stl\n"
            "    OBJ #esporta:obj\n"
            "    PLY #esporta:ply\n"
            "    3MF #esporta:3mf\n"
            "    GLB #esporta:glb\n"
            "  " + std::string(attesi::MOSTRA_ATTESO[0]) + " #mostra\n"
            "  ---\n"
            "  Esci #esci\n"
            "Vista\n"
            "  Schermo intero #schermo_intero ^F11\n"
            "  Ricarica #ricarica ^F5\n"
            "Aiuto\n"
            "  Apri il visore nel browser #pagina\n"
            "  Controlla aggiornamenti #aggiornamenti\n"
            "  Svuota la cache dei modelli #svuota_cache\n"
            "  ---\n"
            "  Informazioni su Tarno 3D Viewer #versione\n");
  // disegna does not print an item's type, so a plain item at the top of the bar would look the
  // same as a submenu. This checks the type itself.
  for (const auto& v : barra_menu(LinguaApp::IT)) EXPECT_EQ(v.tipo, VoceMenu::Tipo::Sottomenu);
}

TEST(Barra, AltreLingue) {
  const auto de = barra_menu(LinguaApp::DE);
  EXPECT_EQ(de[0].testo, "Datei");
  EXPECT_EQ(de[1].testo, "Ansicht");
  EXPECT_EQ(de[2].testo, "Hilfe");
  EXPECT_EQ(de[0].figli[1].testo, "Zuletzt geöffnet");
  // Indexes count separators: in the first menu the separator is 2 and the export submenu 3, whose
  // own item 3 follows STL, OBJ and PLY.
  EXPECT_EQ(de[0].figli[3].figli[3].testo, "3MF");  // formats are not translated
  const auto fr = barra_menu(LinguaApp::FR);
  EXPECT_EQ(fr[0].figli[0].testo, "Ouvrir…");
  EXPECT_EQ(fr[2].figli[4].testo, "À propos de Tarno 3D Viewer");
}

TEST(Barra, VociRecenti) {
  // An empty list gives one disabled item, with no separator and no command to clear it.
  EXPECT_EQ(disegna(voci_recenti({}, LinguaApp::IT)), "(nessun file) #recenti_vuoto (off)\n");
  EXPECT_EQ(disegna(voci_recenti({}, LinguaApp::EN)), "(no files) #recenti_vuoto (off)\n");
  // Each addition goes to the front, so the last one, with time 3, gets number 0 and the first
  // gets number 2.
  Recenti r;
  r.aggiungi(sistema::percorso_da_utf8("/m/vecchio.stl"), 1);
  r.aggiungi(sistema::percorso_da_utf8("/m/a_b & c.step"), 2);
  r.aggiungi(sistema::percorso_da_utf8("/m/strano\xff.obj"), 3);
  // Names as they are (no marker escaped at this level), invalid UTF-8 replaced (kept in the path
  // on Linux, replaced when the path is made on Windows: shown the same).
  EXPECT_EQ(disegna(voci_recenti(r, LinguaApp::DE)),
            "strano\xef\xbf\xbd.obj #recente:0\n"
            "a_b & c.step #recente:1\n"
            "vecchio.stl #recente:2\n"
            "---\n"
            "Liste leeren #svuota_recenti\n");
}

// The whole rest of the id must be a number. One plus sign and leading zeros pass, so +2 is 2 and
// 007 is 7, while a minus, a second plus, spaces, trailing letters and a hexadecimal prefix give
// no action. 18446744073709551615 is the largest 64-bit value, and one more is refused instead of
// wrapping to 0.
TEST(Barra, AzioneDellId) {
  struct Caso {
    std::string id;
    std::optional<AzioneMenu> attesa;
  };
  // Export formats must match exactly, so upper case, a trailing space or step give no action. The
  // match matters because script_esporta places the format between quotes in a line of JavaScript.
  for (const auto& c : {
           Caso{"recente:0", ApriRecente{0}},
           Caso{"recente:+2", ApriRecente{2}},
           Caso{"recente:007", ApriRecente{7}},
           Caso{"recente:18446744073709551615", ApriRecente{18446744073709551615ull}},
           Caso{"recente:18446744073709551616", std::nullopt},  // overflow
           Caso{"recente:-1", std::nullopt},
           Caso{"recente:x", std::nullopt},
           Caso{"recente:", std::nullopt},
           Caso{"recente:+", std::nullopt},
           Caso{"recente:++2", std::nullopt},
           Caso{"recente: 2", std::nullopt},
           Caso{"recente:2 ", std::nullopt},
           Caso{"recente:2x", std::nullopt},
           Caso{"recente:0x1", std::nullopt},
           Caso{"Recente:1", std::nullopt},
           Caso{"esporta:3mf", Esporta{"3mf"}},
           Caso{"esporta:stl", Esporta{"stl"}},
           Caso{"esporta:glb", Esporta{"glb"}},
           Caso{"esporta:STL", std::nullopt},
           Caso{"esporta:step", std::nullopt},
           Caso{"esporta:", std::nullopt},
           Caso{"esporta:stl ", std::nullopt},
           Caso{"esporta:stl');alert(1);('", std::nullopt},
           Caso{"apri", Comando::apri},
           Caso{"svuota_recenti", Comando::svuota_recenti},
           Caso{"mostra", Comando::mostra},
           Caso{"esci", Comando::esci},
           Caso{"schermo_intero", Comando::schermo_intero},
           Caso{"ricarica", Comando::ricarica},
           Caso{"pagina", Comando::pagina},
           Caso{"aggiornamenti", Comando::aggiornamenti},
           Caso{"svuota_cache", Comando::svuota_cache},
           Caso{"versione", Comando::versione},
           Caso{"recenti_vuoto", std::nullopt},
           Caso{"recenti", std::nullopt},
           Caso{"APRI", std::nullopt},
           Caso{"", std::nullopt},
       }) {
    // All cases share one assertion, so the trace tells which id failed.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(azione_menu(c.id), c.attesa);
  }
}

TEST(Barra, Script) {
  // The script tests window.Esporta first, so on a page that does not define it the call is
  // skipped without an error.
  EXPECT_EQ(script_esporta("3mf"), "window.Esporta && window.Esporta.avvia('3mf')");
  EXPECT_EQ(SCRIPT_RICARICA,
            "window.TarnoPonte && window.TarnoPonte.ricarica ? window.TarnoPonte.ricarica() : location.reload()");
}

TEST(MenuRecenti, VuotoFinoAlMenuPoiSegueLArchivio) {
  // A store kept in memory is enough, and the models need not exist: only a listing through
  // recenti_elenco drops missing files, and this test makes none.
  ArchivioRecenti archivio(std::nullopt);
  MenuRecenti menu(archivio, LinguaApp::IT);
  archivio.imposta_al_cambio([&] { menu.aggiorna(); });
  archivio.aggiungi("/m/a.stl", 1);  // no submenu yet: nothing to rebuild, nothing fails
  auto sottomenu = std::make_shared<prova::SottomenuFinto>();
  menu.imposta(sottomenu);
  // imposta only hands over the submenu. What was added earlier shows after the next aggiorna.
  EXPECT_EQ(sottomenu->ricostruzioni(), 0);
  menu.aggiorna();
  EXPECT_EQ(disegna(sottomenu->voci()), "a.stl #recente:0\n---\nSvuota elenco #svuota_recenti\n");
  // The hook runs inside aggiungi, so the submenu is already rebuilt when the call returns and no
  // wait is needed.
  archivio.aggiungi("/m/b.stl", 2);
  EXPECT_EQ(disegna(sottomenu->voci()), "b.stl #recente:0\na.stl #recente:1\n---\nSvuota elenco #svuota_recenti\n");
  archivio.svuota();
  EXPECT_EQ(disegna(sottomenu->voci()), "(nessun file) #recenti_vuoto (off)\n");
  // The explicit aggiorna, the second addition and the clearing. The first addition came before
  // there was a submenu.
  EXPECT_EQ(sottomenu->ricostruzioni(), 3);
}

// Changes from several threads, each rebuilding through the hook: no deadlock between the two
// locks, and the submenu ends with the list as it finally is.
TEST(MenuRecenti, CambiDaPiuThread) {
  ArchivioRecenti archivio(std::nullopt);
  MenuRecenti menu(archivio, LinguaApp::IT);
  auto sottomenu = std::make_shared<prova::SottomenuFinto>();
  menu.imposta(sottomenu);
  // Set after imposta and before the threads start, so each change below finds a submenu to
  // rebuild.
  archivio.imposta_al_cambio([&] { menu.aggiorna(); });
  std::vector<std::thread> fili;
  for (int t = 0; t < 4; ++t)
    fili.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // All 200 paths are different, so the list fills up and then drops an entry at each
        // addition.
        archivio.aggiungi("/m/" + std::to_string(t) + "-" + std::to_string(i) + ".stl", 1);
        // Also rebuilds from outside the hook, at steps 0, 10, 20, 30 and 40 of each thread, so
        // both ways into aggiorna overlap.
        if (i % 10 == 0) menu.aggiorna();
      }
    });
  for (auto& f : fili) f.join();
  // The list is at rest after the joins. The two would differ if a rebuild made from an older list
  // were the last to reach the submenu.
  EXPECT_EQ(disegna(sottomenu->voci()), disegna(voci_recenti(archivio.istantanea(), LinguaApp::IT)));
  // Fifteen files, the separator and the item that clears the list.
  EXPECT_EQ(sottomenu->voci().size(), MAX_VOCI + 2);
}

}  // namespace
}  // namespace tarno::menu
