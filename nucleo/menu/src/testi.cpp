/*
 * Looks up the shell's menu and dialog texts by number and language, and puts a version into those
 * that carry a placeholder. The text number picks a row and the numeric value of the language
 * picks a column, so LinguaApp's enumerators must follow the column order. One row depends on the
 * system and is answered by testo_mostra instead. A looked-up text still holds its placeholder
 * until it has gone through con_versione, the only function here that builds a new string.
 */
#include "tarno/menu/testi.hpp"

#include <array>

#include "testi_sistema.hpp"

namespace tarno::menu {
namespace {

using Riga = std::array<std::string_view, 4>;  // it, en, de, fr

// Row 6 is the system's own (testi_sistema.hpp); its cells here are never read.
constexpr std::array<Riga, NUMERO_TESTI> TABELLA = {{
    {"File", "File", "Datei", "Fichier"},
    {"Apri…", "Open…", "Öffnen…", "Ouvrir…"},
    {"Apri recenti", "Open recent", "Zuletzt geöffnet", "Ouvrir récent"},
    {"(nessun file)", "(no files)", "(keine Dateien)", "(aucun fichier)"},
    {"Svuota elenco", "Clear list", "Liste leeren", "Vider la liste"},
    {"Esporta come", "Export as", "Exportieren als", "Exporter en"},
    {"", "", "", ""},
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

}  // namespace

std::string_view testo(LinguaApp lingua, std::size_t numero) noexcept {
  // The table's operator[] checks no bounds, so a number past the last row ends here with an empty
  // view.
  if (numero >= NUMERO_TESTI) return {};
  auto colonna = static_cast<std::size_t>(lingua);
  // A negative value would become a huge one in the cast, so this single comparison covers both
  // ends.
  if (colonna >= 4) colonna = 0;  // a value that is no language reads as Italian
  // Asked only after the column is corrected, so testo_mostra receives a value from 0 to 3.
  if (numero == testi::MOSTRA) return testo_mostra(static_cast<LinguaApp>(colonna));
  // Number 7 with language value 2 gives "Beenden". The view points at a string literal and stays
  // valid for the whole run.
  return TABELLA[numero][colonna];
}

std::string con_versione(std::string_view testo, std::optional<std::string_view> versione) {
  // No version leaves the placeholder in the text, whereas an empty version removes it.
  if (!versione) return std::string(testo);
  std::string esito;
  // Room for one occurrence; with more of them the string simply grows.
  esito.reserve(testo.size() + versione->size());
  // Leaves only through the return below, once no placeholder is left. With "{v}" as placeholder
  // and version 1.2, "({v})." gives "(" and "1.2", da becomes 4, and the tail ")." completes
  // "(1.2).".
  for (std::size_t da = 0;;) {
    const auto trovato = testo.find(SEGNAPOSTO_VERSIONE, da);
    if (trovato == std::string_view::npos) {
      // When the text ends with a placeholder, da equals its size and substr yields an empty tail,
      // not an exception.
      esito.append(testo.substr(da));
      return esito;
    }
    esito.append(testo.substr(da, trovato - da)).append(*versione);
    // Moves on in the source text, so an inserted version is never searched itself. The
    // placeholder must not be empty, or da would stand still.
    da = trovato + SEGNAPOSTO_VERSIONE.size();
  }
}

}  // namespace tarno::menu
