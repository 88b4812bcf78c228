/*
 * Builds the application's menu bar from `VoceMenu` trees and routes its commands to one callback.
 * The active items share a single action and differ only by its string target, the item's id,
 * which `su_attivazione` hands to the callback. `installa_menu` registers the actions, fills each
 * top menu through the recursive `riempi`, sets the bar and then binds the accelerators. The
 * submenus it returns can be refilled later, because they hold the same `GMenu` objects that the
 * bar shows.
 */
#include "menu.hpp"

#include "gobject.hpp"
#include "tarno/caratteri/ascii.hpp"
#include "tarno/piattaforma/thread_ui.hpp"

namespace tarno::piattaforma::gtk {
namespace {

// Bare names, as the action map wants them; menu items and accelerators refer to them with the
// "app." prefix.
constexpr const char* AZIONE = "menu";
constexpr const char* AZIONE_INATTIVA = "menu-inattivo";

// Appends `voci` to `menu`, one section per run of items between separators (GMenuModel has no
// separators: sections are drawn apart). Submenus with an id are recorded in `con_id`.
bool riempi(GMenu* menu, const std::vector<VoceMenu>& voci,
            std::map<std::string, std::shared_ptr<Sottomenu>>* con_id, const Posta& posta);

// A handle on one submenu already in the bar. Its parent links to this same `GMenu`, so changing
// the content is enough for GTK to redraw it.
class SottomenuGtk final : public Sottomenu {
 public:
  SottomenuGtk(Rif<GMenu> menu, Posta posta) : menu_(std::move(menu)), posta_(std::move(posta)) {}
  void sostituisci(std::vector<VoceMenu> voci) override {
    // The job captures its own reference to the menu and copies of the rest, never `this`, so it
    // still works if this object is gone when it runs. The null `con_id` means that submenus
    // inside the new items get no handle.
    posta_([menu = menu_, voci = std::move(voci), posta = posta_] {
      g_menu_remove_all(menu.get());
      riempi(menu.get(), voci, nullptr, posta);
    });
  }

 private:
  Rif<GMenu> menu_;  // also held by its parent menu
  Posta posta_;
};

Rif<GMenuItem> voce_gtk(const VoceMenu& v) {
  auto voce = Rif<GMenuItem>::prendi(g_menu_item_new(etichetta_letterale(v.testo).c_str(), nullptr));
  if (!voce) return voce;
  // An inactive item points at the disabled action, which is what makes GTK grey it out.
  std::string azione = std::string("app.") + (v.attiva ? AZIONE : AZIONE_INATTIVA);
  g_menu_item_set_action_and_target_value(voce.get(), azione.c_str(), g_variant_new_string(v.id.c_str()));
  return voce;
}

bool riempi(GMenu* menu, const std::vector<VoceMenu>& voci,
            std::map<std::string, std::shared_ptr<Sottomenu>>* con_id, const Posta& posta) {
  bool tutte = true;
  auto sezione = Rif<GMenu>::prendi(g_menu_new());
  // Empty sections are skipped, so leading, trailing and doubled separators leave no trace: A, B,
  // separator, separator, C gives the two sections A B and C. A new section is needed each time,
  // because the appended one now belongs to `menu`.
  auto chiudi_sezione = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(sezione.get())) > 0)
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(sezione.get()));
    sezione = Rif<GMenu>::prendi(g_menu_new());
  };
  for (const auto& v : voci) {
    switch (v.tipo) {
      case VoceMenu::Tipo::Separatore:
        chiudi_sezione();
        break;
      case VoceMenu::Tipo::Voce: {
        auto voce = voce_gtk(v);
        if (voce) g_menu_append_item(sezione.get(), voce.get());
        else tutte = false;
        break;
      }
      case VoceMenu::Tipo::Sottomenu: {
        auto figlio = Rif<GMenu>::prendi(g_menu_new());
        // The recursive call stands on the left of `&&` so that it runs even after an earlier
        // failure; the other way round, later submenus would stay empty.
        tutte = riempi(figlio.get(), v.figli, con_id, posta) && tutte;
        g_menu_append_submenu(sezione.get(), etichetta_letterale(v.testo).c_str(), G_MENU_MODEL(figlio.get()));
        // Recorded after its children, so on a repeated id the later entry replaces the earlier
        // one.
        if (con_id && !v.id.empty()) (*con_id)[v.id] = std::make_shared<SottomenuGtk>(figlio, posta);
        break;
      }
    }
  }
  // The last run of items has no separator after it to close it.
  chiudi_sezione();
  return tutte;
}

void raccogli_acceleratori(GtkApplication* app, const std::vector<VoceMenu>& voci) {
  for (const auto& v : voci) {
    // Children come before the filter below, which skips submenus themselves but must not skip
    // what they contain.
    raccogli_acceleratori(app, v.figli);
    const auto tasto = acceleratore_gtk(v.acceleratore);
    if (tasto.empty() || v.tipo != VoceMenu::Tipo::Voce) continue;
    // The detailed name joins action and target, as in `app.menu::apri` for the id `apri`, so each
    // key reaches one item of the shared action.
    std::unique_ptr<gchar, LiberaG> nome(
        g_action_print_detailed_name((std::string("app.") + AZIONE).c_str(), g_variant_new_string(v.id.c_str())));
    const gchar* tasti[] = {tasto.c_str(), nullptr};
    gtk_application_set_accels_for_action(app, nome.get(), tasti);
  }
}

void su_attivazione(GSimpleAction*, GVariant* parametro, gpointer dati) {
  if (!parametro || !g_variant_is_of_type(parametro, G_VARIANT_TYPE_STRING)) return;
  (*static_cast<std::function<void(const std::string&)>*>(dati))(g_variant_get_string(parametro, nullptr));
}

}  // namespace

std::string etichetta_letterale(std::string_view testo) {
  std::string esito;
  esito.reserve(testo.size());
  for (char c : testo) {
    // GTK menu labels take a single underscore as the mark of a mnemonic; doubled, it is shown as
    // it is: `a_b` becomes `a__b`.
    if (c == '_') esito += '_';
    esito += c;
  }
  return esito;
}

// Each part before a `+` is a modifier and the last one is the key: `CmdOrCtrl+Shift+S` gives
// `<Primary><Shift>s`, and `F5` stays `F5`. Unknown modifiers are left out, and empty input gives
// an empty string, which `raccogli_acceleratori` reads as no accelerator.
std::string acceleratore_gtk(std::string_view acceleratore) {
  std::string esito;
  while (!acceleratore.empty()) {
    const auto piu = acceleratore.find('+');
    const auto parte = acceleratore.substr(0, piu);
    if (piu == std::string_view::npos) {
      if (parte.size() == 1)
        esito += caratteri::minuscola(parte[0]);
      else
        esito += parte;
      break;
    }
    if (parte == "CmdOrCtrl" || parte == "Ctrl") esito += "<Primary>";
    else if (parte == "Shift") esito += "<Shift>";
    else if (parte == "Alt") esito += "<Alt>";
    acceleratore.remove_prefix(piu + 1);
  }
  return esito;
}

std::expected<std::map<std::string, std::shared_ptr<Sottomenu>>, std::string> installa_menu(
    GtkApplication* app, const std::vector<VoceMenu>& barra,
    std::function<void(const std::string& id)> al_comando, Posta posta) {
  solo_thread_ui();
  if (!app) return std::unexpected("applicazione assente");
  auto azione = Rif<GSimpleAction>::prendi(g_simple_action_new(AZIONE, G_VARIANT_TYPE_STRING));
  auto inattiva = Rif<GSimpleAction>::prendi(g_simple_action_new(AZIONE_INATTIVA, G_VARIANT_TYPE_STRING));
  if (!azione || !inattiva) return std::unexpected("azioni del menu non create");
  // Disabled for good: it exists only as the target of inactive items.
  g_simple_action_set_enabled(inattiva.get(), FALSE);
  // The handler lives as long as the action: the application holds it, and the closure's
  // notifier frees the handler with it.
  g_signal_connect_data(azione.get(), "activate", G_CALLBACK(&su_attivazione),
                        new std::function<void(const std::string&)>(std::move(al_comando)),
                        [](gpointer dati, GClosure*) { delete static_cast<std::function<void(const std::string&)>*>(dati); },
                        GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(azione.get()));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(inattiva.get()));

  std::map<std::string, std::shared_ptr<Sottomenu>> con_id;
  auto menu = Rif<GMenu>::prendi(g_menu_new());
  // The top menus go straight into the bar, without a section around them.
  for (const auto& alto : barra) {
    // The bar accepts submenus only; a plain item or a separator at this level ends the
    // installation with an error.
    if (alto.tipo != VoceMenu::Tipo::Sottomenu) return std::unexpected("menu principale non valido");
    auto figlio = Rif<GMenu>::prendi(g_menu_new());
    if (!riempi(figlio.get(), alto.figli, &con_id, posta)) return std::unexpected("voce del menu non creata");
    g_menu_append_submenu(menu.get(), etichetta_letterale(alto.testo).c_str(), G_MENU_MODEL(figlio.get()));
  }
  // The application keeps its own reference to the model, so the local one may go.
  gtk_application_set_menubar(app, G_MENU_MODEL(menu.get()));
  raccogli_acceleratori(app, barra);
  return con_id;
}

}  // namespace tarno::piattaforma::gtk
