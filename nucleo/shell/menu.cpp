/*
 * Installs the native menu and turns the id of a chosen item into its effect: a file handed to the
 * intake, a script run in the main window, or a call to the platform. costruisci comes first,
 * because it registers evento as the menu's callback and gives the recent-files submenu its native
 * handle. That callback holds a pointer to this object, which must therefore exist for as long as
 * items can be chosen. Everything here runs on the UI thread.
 */
#include "tarno/shell/menu.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "tarno/files/cache.hpp"
#include "tarno/impostazioni.hpp"
#include "tarno/menu/barra.hpp"
#include "tarno/menu/messaggi.hpp"
#include "tarno/menu/testi.hpp"
#include "tarno/piattaforma/thread_ui.hpp"
#include "tarno/shell/configurazione.hpp"
#include "tarno/shell/intake.hpp"

namespace tarno::shell {

namespace fs = std::filesystem;
namespace testi = menu::testi;

std::expected<void, std::string> GestoreMenu::costruisci() {
  piattaforma::solo_thread_ui();
  auto sottomenu = s_.piattaforma.imposta_menu(menu::barra_menu(s_.lingua),
                                              [this](const std::string& id) { evento(id); });
  if (!sottomenu) return std::unexpected(sottomenu.error());
  auto recenti = sottomenu->find(std::string(menu::ID_RECENTI));
  // The entry may be missing or hold a null handle; either one fails the build before the handle
  // is recorded.
  if (recenti == sottomenu->end() || !recenti->second)
    return std::unexpected("sottomenu dei file recenti non creato");
  s_.menu_recenti.imposta(recenti->second);
  // The first fill; later ones come from the change hook that Servizi sets on the recent-files
  // store.
  s_.menu_recenti.aggiorna();
  return {};
}

void GestoreMenu::evento(std::string_view id) {
  piattaforma::solo_thread_ui();
  const auto azione = menu::azione_menu(id);
  // An id that maps to no action is ignored.
  if (!azione) return;
  if (const auto* recente = std::get_if<menu::ApriRecente>(&*azione)) {
    // Both errors (no such entry, file gone) end the action silently.
    if (auto percorso = s_.recenti.apri_recente(recente->numero))
      s_.intake.consegna_file({std::move(*percorso)}, Azione::Apri);
    return;
  }
  if (const auto* esporta = std::get_if<menu::Esporta>(&*azione)) {
    valuta(menu::script_esporta(esporta->formato));
    return;
  }
  // The two alternatives with data have returned above, so a Comando is left. std::get throws on
  // anything else: a new alternative of the variant needs its own branch before this line.
  switch (std::get<menu::Comando>(*azione)) {
    case menu::Comando::apri: apri(); return;
    case menu::Comando::svuota_recenti:
      s_.recenti.svuota();  // saves, then the store's hook rebuilds the submenu
      return;
    case menu::Comando::mostra: mostra(); return;
    case menu::Comando::esci: s_.piattaforma.esci(); return;
    case menu::Comando::schermo_intero: schermo_intero(); return;
    case menu::Comando::ricarica: valuta(std::string(menu::SCRIPT_RICARICA)); return;
    case menu::Comando::pagina: s_.piattaforma.apri_nel_browser(s_.indirizzi.browser); return;
    case menu::Comando::aggiornamenti:
      // Empty until NucleoShell assigns it, after costruisci has succeeded; until then the item
      // does nothing.
      if (controlla_aggiornamenti) controlla_aggiornamenti(s_.lingua);
      return;
    case menu::Comando::svuota_cache:
      files::svuota_cache(s_.cartella_cache);
      menu::messaggio_nativo(s_.piattaforma, s_.lingua, testi::CACHE_SVUOTATA);
      return;
    case menu::Comando::versione:
      s_.piattaforma.messaggio_informativo(
          std::string(menu::testo(s_.lingua, testi::INFORMAZIONI)),
          std::string(impostazioni::NOME_PRODOTTO) + " " + std::string(impostazioni::VERSIONE) + "\n\n" +
              s_.indirizzi.mostrato);
      return;
  }
}

// The dialog starts in the folder of the model on screen when it came from disk. The chosen
// file passes the rules of a path given on the command line before it is queued.
void GestoreMenu::apri() {
  piattaforma::solo_thread_ui();
  piattaforma::FiltroFile filtro;
  filtro.nome = std::string(menu::testo(s_.lingua, testi::MODELLI_3D));
  for (auto e : ESTENSIONI_MODELLO) filtro.estensioni.emplace_back(e);
  std::optional<fs::path> cartella;
  // A bare file name such as "pezzo.stl" has no parent path; the dialog then gets no starting
  // folder, as when no model came from disk.
  if (auto corrente = s_.intake.percorso_corrente(); corrente && corrente->has_parent_path())
    cartella = corrente->parent_path();
  s_.piattaforma.scegli_file(std::string(menu::testo(s_.lingua, testi::APRI)), std::move(filtro),
                             std::move(cartella), [this](std::optional<fs::path> scelto) {
                               // Nothing was chosen, so the model on screen stays.
                               if (!scelto) return;
                               const std::string argomento[] = {scelto->string()};
                               auto accettati = file_da_argomenti(argomento, std::nullopt);
                               // An empty list means that the rules refused the file; nothing is
                               // queued.
                               if (!accettati.empty())
                                 s_.intake.consegna_file(std::move(accettati), Azione::Apri);
                             });
}

void GestoreMenu::mostra() {
  piattaforma::solo_thread_ui();
  auto percorso = s_.intake.percorso_corrente();
  std::error_code ec;
  // The file may have been removed since it was opened, so it is looked for again. With ec a
  // failed lookup counts as "not there" instead of throwing, and the user gets the message below.
  if (percorso && fs::exists(*percorso, ec)) {
    s_.piattaforma.mostra_nella_cartella(*percorso);
    return;
  }
  menu::messaggio_nativo(s_.piattaforma, s_.lingua, testi::NON_DA_FILE);
}

void GestoreMenu::schermo_intero() {
  piattaforma::solo_thread_ui();
  auto* finestra = s_.piattaforma.finestra(ETICHETTA_PRINCIPALE);
  if (!finestra) return;
  // A window that cannot tell goes to full screen.
  finestra->imposta_schermo_intero(!finestra->schermo_intero().value_or(false));
}

void GestoreMenu::valuta(std::string script) {
  piattaforma::solo_thread_ui();
  // Without a main window the script is dropped.
  if (auto* finestra = s_.piattaforma.finestra(ETICHETTA_PRINCIPALE)) finestra->valuta_script(script);
}

}  // namespace tarno::shell
