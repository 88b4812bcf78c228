// The recent-files store shared by the commands and the native menu.
//
// Lock order: the recent-files submenu's lock, then this store's lock, then its writer's; never
// the reverse. No member calls out (hook included) while holding the store's lock, so the submenu
// rebuild may take its own lock and then call istantanea().
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tarno/files/scrivano.hpp"
#include "tarno/menu/recenti.hpp"

namespace tarno::menu {

enum class ErroreApriRecente { recente_sconosciuto, file_sparito };

// "recente sconosciuto" and "file-sparito", the texts the page receives.
std::string_view testo_errore_recenti(ErroreApriRecente errore) noexcept;

// The answer of recenti_elenco.
struct RispostaElenco {
  // Compact JSON array, in list order: [{"numero":0,"nome":"a.stl","quando":1700000000},...]
  std::string json;
  // Whether the listing pruned entries. The store has then already saved the list and called the
  // change hook: the flag is for information, the caller must not rebuild the submenu again.
  bool cambiato = false;
};

// The list of recent files behind its own mutex, with its file recenti.json.
// Every member may be called from any thread; each takes the store's lock for its whole work on
// the list and releases it before calling the change hook. A change is saved by the store's own
// writer thread (files::Scrivano): under the lock the member only hands it a copy of the new list,
// so no caller (the UI thread among them) waits for the disk, the saves follow the order of the
// changes, and the file always holds one state of the list, after a burst of changes the last.
// Members throw nothing but std::bad_alloc; the list stays well-formed. (A standard mutex is
// never poisoned, so the state is always present once constructed.)
class ArchivioRecenti {
 public:
  // Loads the list once, at set-up, before the native menu is built (carica_recenti): the file is
  // recenti.json inside `cartella_configurazione` (the platform's configuration folder joined with
  // the application identifier). Without a folder the store has no file: it starts empty and
  // never saves. The file is not rewritten here.
  explicit ArchivioRecenti(const std::optional<std::filesystem::path>& cartella_configurazione);
  ArchivioRecenti(const ArchivioRecenti&) = delete;
  ArchivioRecenti& operator=(const ArchivioRecenti&) = delete;

  // The hook called after every change of the list (add, clear, pruning while listing), once the
  // change is saved and the store's lock released, on the thread that made the change. It is
  // meant to rebuild the native submenu (taking the submenu's lock, then calling istantanea()).
  // Set it once at start-up; it must not throw. Replaces an earlier hook.
  void imposta_al_cambio(std::function<void()> al_cambio);

  // The file was opened by the page at `quando` (quando_adesso()): it goes first (Recenti::
  // aggiungi), the list's save is handed to the writer, then the hook runs. The caller must hold no other managed
  // object's lock (contenuto_file releases the shell state's lock first).
  void aggiungi(const std::filesystem::path& percorso, std::uint64_t quando);

  // The command recenti_elenco: drops the entries whose file is no longer an existing regular
  // file (saving and calling the hook if any was dropped), then answers the page-facing entries
  // {numero, nome, quando} in list order. Never fails.
  RispostaElenco recenti_elenco();

  // Reopening entry `numero` (the command apri_recente and the menu items "recente:" + n): the
  // entry's path when it is still an existing regular file. recente_sconosciuto when there is no
  // such entry, file_sparito when the file is gone (the entry stays until the next listing or
  // start). The caller hands the path to the pending-file intake.
  std::expected<std::filesystem::path, ErroreApriRecente> apri_recente(std::uint64_t numero) const;

  // Empties the list, saves it (the three-line empty list) and calls the hook.
  void svuota();

  // A copy of the list, for the submenu. Takes the store's lock briefly.
  Recenti istantanea() const;

  // Blocks until every change made before the call is written to the file (or its write failed,
  // silently). Not needed for the file to be written: the writer does it by itself, and the
  // store's destruction writes what is still waiting. Any thread.
  void attendi_scrittura();

 private:
  void chiama_al_cambio();
  void salva();  // mutex_ held: hands the list as it is now to the writer


  const std::optional<std::filesystem::path> file_;  // immutable after construction
  mutable std::mutex mutex_;
  Recenti recenti_;                  // guarded by mutex_
  std::function<void()> al_cambio_;  // guarded by mutex_; called without it
  files::Scrivano scrivano_;         // own lock and thread; last, so it ends first, writing what waits
};

}  // namespace tarno::menu
