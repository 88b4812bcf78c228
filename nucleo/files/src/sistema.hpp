// What the stores need from the operating system, one small function per need. One source file
// per system implements it (sistema_posix.cpp, sistema_win.cpp), chosen in CMake. Internal to tarno_files.
// Every function: any thread, no shared state.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tarno/sistema/file.hpp"

namespace tarno::files::sistema {

using tarno::sistema::FileAperto;
using tarno::sistema::Orario;

Orario adesso() noexcept;
std::uint64_t id_processo() noexcept;

// Flushes the existing regular file `percorso` (not followed if it is a link) to the disk.
std::expected<void, std::error_code> sincronizza_file(const std::filesystem::path& percorso);

// Flushes the folder's own entries (names) to the disk. Best effort.
void sincronizza_cartella(const std::filesystem::path& cartella) noexcept;

// The size of the regular file `percorso` (following links), once it has opened for reading;
// fails when it is not a regular file or holds more than `massimo` bytes. Never blocks on a FIFO.
std::expected<std::uint64_t, std::error_code> dimensione_leggibile(const std::filesystem::path& percorso,
                                                                 std::uint64_t massimo);

// Opens the existing file for writing (no creation, no truncation) and sets its last-write time
// to now.
std::expected<void, std::error_code> aggiorna_orario(const std::filesystem::path& percorso);

struct FileElencato {
  std::filesystem::path nome;  // the name inside the folder
  std::uint64_t byte = 0;
  Orario orario;               // last-write time
};

// The regular files directly inside `cartella`, in listing order, with the size and last-write
// time of each; folders, symbolic links and other kinds are left out.
std::expected<std::vector<FileElencato>, std::error_code> elenca_file(
    const std::filesystem::path& cartella);

// Deletes the file or symbolic link `percorso` (never a folder). Errors are ignored.
void elimina_file(const std::filesystem::path& percorso) noexcept;

// ---- replacing a file through a sibling (the save of a model) ----

// What a save finds at its target (links followed).
struct Destinazione {
  bool esiste = false;
  bool regolare = false;    // a regular file
  bool scrivibile = false;  // this user may open it for writing
  std::uint32_t permessi = 0;  // its permission bits (07777)
};
std::expected<Destinazione, std::error_code> esamina_destinazione(const std::filesystem::path& percorso);

// Creates `percorso`, which must not exist yet, open for writing and reading. Permission bits: `permessi`
// when given, else those of a new file (0666 less the process's mask).
std::expected<FileAperto, std::error_code> crea_esclusivo(const std::filesystem::path& percorso,
                                                          std::optional<std::uint32_t> permessi);
// A new file without a name (it vanishes with its last descriptor), open for reading and writing,
// in the system's folder for temporary files.
std::expected<FileAperto, std::error_code> crea_senza_nome();
// Replaces the content of the existing regular file `percorso` (never created, never followed
// when it is a link, never waited on) with the whole content of the open file `da`, then
// flushes it. The file keeps its identity and permission bits; it is emptied only now that the
// new content is whole in `da`.
std::expected<void, std::error_code> sostituisci_contenuto(const std::filesystem::path& percorso, const FileAperto& da);
// Renames `da` onto `a` in the same folder, replacing `a` (a file) when it exists, in one step:
// a reader sees the old file or the new one.
std::expected<void, std::error_code> rinomina(const std::filesystem::path& da, const std::filesystem::path& a);

}  // namespace tarno::files::sistema
