// The native menu of the main window: building the bar and the menu-event handler.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "tarno/shell/lingua.hpp"
#include "tarno/shell/servizi.hpp"

namespace tarno::shell {

// Lives from the set-up step to the end of the process. UI thread only.
class GestoreMenu {
 public:
  explicit GestoreMenu(Servizi& servizi) : s_(servizi) {}
  GestoreMenu(const GestoreMenu&) = delete;
  GestoreMenu& operator=(const GestoreMenu&) = delete;

  // Once, in the set-up step before the main window exists: installs the menu bar in the user's
  // language, records the "recenti" submenu in MenuRecenti and fills it once. A failure fails
  // the set-up step.
  std::expected<void, std::string> costruisci();

  // One chosen item, by its id (from the platform's menu, an accelerator or the application's
  // exported actions). An id that asks for nothing is ignored.
  void evento(std::string_view id);

  // The update check the user asks for with the "aggiornamenti" item, called with the current
  // language. Set by the update subsystem at set-up; while empty the item does nothing.
  std::function<void(LinguaApp)> controlla_aggiornamenti;

 private:
  void apri();
  void mostra();
  void schermo_intero();
  void valuta(std::string script);

  Servizi& s_;
};

}  // namespace tarno::shell
