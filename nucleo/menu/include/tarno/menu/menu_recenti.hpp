// The handle of the native "recenti" submenu and its rebuild from the recent-files store.
//
// Lock order: this object's lock, then the store's (ArchivioRecenti); never the reverse. The
// store calls its change hook with its lock released, so the hook may call aggiorna().
#pragma once

#include <memory>
#include <mutex>

#include "tarno/menu/archivio_recenti.hpp"
#include "tarno/menu/lingua.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::menu {

class MenuRecenti {
 public:
  MenuRecenti(const ArchivioRecenti& archivio, LinguaApp lingua) : archivio_(archivio), lingua_(lingua) {}
  MenuRecenti(const MenuRecenti&) = delete;
  MenuRecenti& operator=(const MenuRecenti&) = delete;

  // Any thread. Records the submenu's handle (replacing an earlier one) once the bar is built.
  void imposta(std::shared_ptr<piattaforma::Sottomenu> sottomenu);

  // Any thread, with no other managed lock held. Empty until imposta(): does nothing. Otherwise,
  // under this object's lock, reads the store (its own lock, briefly) and hands the submenu its
  // new items; the handle carries them to the UI thread in call order, so the last rebuild
  // asked for is the one that stays.
  void aggiorna();

 private:
  const ArchivioRecenti& archivio_;
  const LinguaApp lingua_;
  std::mutex mutex_;
  std::shared_ptr<piattaforma::Sottomenu> sottomenu_;  // guarded by mutex_
};

}  // namespace tarno::menu
