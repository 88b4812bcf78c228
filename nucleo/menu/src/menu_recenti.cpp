/*
 * Rebuilds the submenu from a copy of the store's list, holding one lock from snapshot to handover
 * so that an older list cannot overtake a newer one.
 */
#include "tarno/menu/menu_recenti.hpp"

#include "tarno/menu/barra.hpp"

namespace tarno::menu {

void MenuRecenti::imposta(std::shared_ptr<piattaforma::Sottomenu> sottomenu) {
  std::lock_guard blocco(mutex_);
  sottomenu_ = std::move(sottomenu);
}

void MenuRecenti::aggiorna() {
  std::lock_guard blocco(mutex_);
  if (!sottomenu_) return;
  sottomenu_->sostituisci(voci_recenti(archivio_.istantanea(), lingua_));
}

}  // namespace tarno::menu
