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

#include "tarno/piattaforma/file_aperto.hpp"

namespace tarno::files::sistema {

// A point in time as the file system keeps it: seconds since 1970-01-01 UTC (negative before)
// and nanoseconds within the second.
struct Orario {
  std::int64_t secondi = 0;
  std::int32_t nanosecondi = 0;
  auto operator<=>(const Orario&) const = default;
};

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

// An open file of this process, closed on destruction unless chiudi() already did. Move-only.
class FileAperto {
 public:
  FileAperto() noexcept = default;
  explicit FileAperto(int descrittore) noexcept : descrittore_(descrittore) {}
  FileAperto(FileAperto&& o) noexcept : descrittore_(std::exchange(o.descrittore_, -1)) {}
  FileAperto& operator=(FileAperto&& o) noexcept;
  FileAperto(const FileAperto&) = delete;
  FileAperto& operator=(const FileAperto&) = delete;
  ~FileAperto();
  int descrittore() const noexcept { return descrittore_; }
  // Flushes the content to the disk, then closes; a failure of either is reported.
  std::expected<void, std::error_code> sincronizza_e_chiudi() noexcept;
  // The same open file, owned from now on by the platform's owner (which closes it).
  piattaforma::FileAperto per_piattaforma() && noexcept;

 private:
  int descrittore_ = -1;
};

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
// Flushes the open file's content to the disk.
std::expected<void, std::error_code> sincronizza(int descrittore) noexcept;
// The first `n` bytes of the open file (fewer when it is shorter), read from its start.
std::expected<std::vector<std::uint8_t>, std::error_code> leggi_inizio(int descrittore, std::size_t n);
// Replaces the content of the existing regular file `percorso` (never created, never followed
// when it is a link, never waited on) with the whole content of the open file `da`, then
// flushes it. The file keeps its identity and permission bits; it is emptied only now that the
// new content is whole in `da`.
std::expected<void, std::error_code> sostituisci_contenuto(const std::filesystem::path& percorso, int da);
// Writes every byte at the descriptor's position.
std::expected<void, std::error_code> scrivi_tutto(int descrittore, std::span<const std::uint8_t> byte);
// Renames `da` onto `a` in the same folder, replacing `a` (a file) when it exists, in one step:
// a reader sees the old file or the new one.
std::expected<void, std::error_code> rinomina(const std::filesystem::path& da, const std::filesystem::path& a);

}  // namespace tarno::files::sistema
