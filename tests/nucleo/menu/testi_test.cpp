// The native texts table in the four languages, the version placeholder and the information box.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "finti.hpp"
#include "testi_attesi_sistema.hpp"
#include "tarno/menu/messaggi.hpp"
#include "tarno/menu/testi.hpp"

namespace tarno::menu {
namespace {

using Riga = std::array<std::string_view, 4>;

// Written out independently of the table in the library, cell by cell.
constexpr std::array<Riga, 28> ATTESI = {{
    {"File", "File", "Datei", "Fichier"},
    {"Apri…", "Open…", "Öffnen…", "Ouvrir…"},
    {"Apri recenti", "Open recent", "Zuletzt geöffnet", "Ouvrir récent"},
    {"(nessun file)", "(no files)", "(keine Dateien)", "(aucun fichier)"},
    {"Svuota elenco", "Clear list", "Liste leeren", "Vider la liste"},
    {"Esporta come", "Export as", "Exportieren als", "Exporter en"},
    attesi::MOSTRA_ATTESO,  // worded per system
    {"Esci", "Exit", "Beenden", "Quitter"},
    {"Vista", "View", "Ansicht", "Affichage"},
    {"Schermo intero", "Full screen", "Vollbild", "Plein écran"},
    {"Ricarica", "Reload", "Neu laden", "Recharger"},
    {"Aiuto", "Help", "Hilfe", "Aide"},
    {"Informazioni su Tarno 3D Viewer", "About Tarno 3D Viewer", "Über Tarno 3D Viewer",
     "À propos de Tarno 3D Viewer"},
    {"Controlla aggiornamenti", "Check for updates", "Nach Updates suchen",
     "Rechercher des mises à jour"},
    {"Svuota la cache dei modelli", "Clear model cache", "Modell-Cache leeren",
     "Vider le cache des modèles"},
    {"Apri il visore nel browser", "Open the viewer in the browser", "Viewer im Browser öffnen",
     "Ouvrir la visionneuse dans le navigateur"},
    {"Modelli 3D", "3D models", "3D-Modelle", "Modèles 3D"},
    {"Tarno 3D Viewer", "Tarno 3D Viewer", "Tarno 3D Viewer", "Tarno 3D Viewer"},
    {"È disponibile la versione {v}. Installarla adesso? L'app si riavvia da sola.",
     "Version {v} is available. Install it now? The app will restart.",
     "Version {v} ist verfügbar. Jetzt installieren? Die App startet neu.",
     "La version {v} est disponible. L'installer maintenant ? L'application redémarrera."},
    {"Installa", "Install", "Installieren", "Installer"},
    {"Più tardi", "Later", "Später", "Plus tard"},
    {"Hai già l'ultima versione ({v}).", "You already have the latest version ({v}).",
     "Sie haben bereits die neueste Version ({v}).", "Vous avez déjà la dernière version ({v})."},
    {"Non è stato possibile controllare gli aggiornamenti. Verifica la connessione e riprova.",
     "Could not check for updates. Check your connection and try again.",
     "Updates konnten nicht geprüft werden. Prüfen Sie die Verbindung.",
     "Impossible de rechercher les mises à jour. Vérifiez la connexion."},
    {"Cache dei modelli svuotata.", "Model cache cleared.", "Modell-Cache geleert.",
     "Cache des modèles vidé."},
    {"Tarno 3D Viewer", "Tarno 3D Viewer", "Tarno 3D Viewer", "Tarno 3D Viewer"},
    {"Il calcolo è finito.", "The calculation is done.", "Die Berechnung ist fertig.",
     "Le calcul est terminé."},
    {"Questo modello non è stato aperto da un file del computer.",
     "This model was not opened from a file on this computer.",
     "Dieses Modell wurde nicht aus einer Datei geöffnet.",
     "Ce modèle n'a pas été ouvert depuis un fichier."},
    {"È disponibile la versione {v}. Questa installazione si aggiorna con il gestore del software del sistema.",
     "Version {v} is available. This installation is updated through the system's software manager.",
     "Version {v} ist verfügbar. Diese Installation wird über die Softwareverwaltung des Systems aktualisiert.",
     "La version {v} est disponible. Cette installation se met à jour avec le gestionnaire de logiciels du système."},
}};

constexpr std::array LINGUE = {LinguaApp::IT, LinguaApp::EN, LinguaApp::DE, LinguaApp::FR};

TEST(Testi, OgniCellaInOgniLingua) {
  for (std::size_t numero = 0; numero < ATTESI.size(); ++numero)
    for (std::size_t l = 0; l < LINGUE.size(); ++l) {
      SCOPED_TRACE("testo " + std::to_string(numero) + ", lingua " + std::to_string(l));
      EXPECT_EQ(testo(LINGUE[l], numero), ATTESI[numero][l]);
    }
  // Text 6 names no other system's file manager on this one.
  for (auto l : LINGUE) EXPECT_EQ(testo(l, testi::MOSTRA).find(attesi::GESTORE_ESTRANEO), std::string_view::npos);
}

TEST(Testi, FuoriTabella) {
  EXPECT_EQ(testo(LinguaApp::IT, 28), "");
  EXPECT_EQ(testo(LinguaApp::FR, static_cast<std::size_t>(-1)), "");
  // A value that names no language reads as Italian.
  EXPECT_EQ(testo(static_cast<LinguaApp>(7), testi::ESCI), "Esci");
  EXPECT_EQ(testo(static_cast<LinguaApp>(7), testi::MOSTRA), attesi::MOSTRA_ATTESO[0]);
}

TEST(Testi, Versione) {
  struct Caso {
    std::string_view testo;
    std::optional<std::string_view> versione;
    std::string_view atteso;
  };
  for (const auto& c : {
           Caso{"Hai già l'ultima versione ({v}).", "1.2.0", "Hai già l'ultima versione (1.2.0)."},
           Caso{"{v}{v} e {v}", "9", "99 e 9"},
           Caso{"{v}", "", ""},
           Caso{"senza segnaposto", "1.0", "senza segnaposto"},
           Caso{"{v", "1.0", "{v"},
           Caso{"{{v}}", "x", "{x}"},
           // The version is put in as it is, never read as a placeholder again.
           Caso{"a {v} b", "{v}", "a {v} b"},
           Caso{"resta {v}", std::nullopt, "resta {v}"},
       }) {
    SCOPED_TRACE(std::string(c.testo));
    EXPECT_EQ(con_versione(c.testo, c.versione), c.atteso);
  }
  EXPECT_EQ(con_versione(testo(LinguaApp::DE, testi::NUOVA_VERSIONE), "2.0.1"),
            "Version 2.0.1 ist verfügbar. Jetzt installieren? Die App startet neu.");
}

TEST(Testi, MessaggioNativo) {
  prova::CartellaProva radice;
  prova::PiattaformaFinta p(radice.percorso());
  messaggio_nativo(p, LinguaApp::FR, testi::NON_DA_FILE);
  messaggio_nativo(p, LinguaApp::EN, testi::ULTIMA_VERSIONE, "1.1.0");
  messaggio_nativo(p, LinguaApp::IT, testi::ULTIMA_VERSIONE);
  using Coppia = std::pair<std::string, std::string>;
  EXPECT_EQ(p.messaggi(), (std::vector<Coppia>{
                              {"Tarno 3D Viewer", "Ce modèle n'a pas été ouvert depuis un fichier."},
                              {"Tarno 3D Viewer", "You already have the latest version (1.1.0)."},
                              {"Tarno 3D Viewer", "Hai già l'ultima versione ({v})."},
                          }));
}

}  // namespace
}  // namespace tarno::menu
