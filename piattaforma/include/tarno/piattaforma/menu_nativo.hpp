// The application's native menu bar: its items, and the handle of a submenu that changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarno::piattaforma {

// One entry of the application's menu bar. Plain data; any thread.
struct VoceMenu {
  enum class Tipo : std::uint8_t { Voce, Separatore, Sottomenu };
  Tipo tipo = Tipo::Voce;
  std::string testo;  // shown exactly as it is: nothing in it is read as a mnemonic marker
  // What the menu-event handler receives when the item is chosen; a submenu's id names its
  // handle (Piattaforma::imposta_menu).
  std::string id;
  std::string acceleratore;  // "CmdOrCtrl+O", "F11", "F5" or empty
  bool attiva = true;
  std::vector<VoceMenu> figli;  // Sottomenu only
};

// A submenu of the installed menu bar whose items change after it was built (the recent files).
class Sottomenu {
 public:
  virtual ~Sottomenu() = default;
  // Any thread. Removes every item, then appends `voci`; an item that cannot be made is
  // skipped. The work is carried out on the UI thread, in call order.
  virtual void sostituisci(std::vector<VoceMenu> voci) = 0;
};

}  // namespace tarno::piattaforma
