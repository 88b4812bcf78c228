// The recent-files list and its file recenti.json: the record, the rules that keep it, the exact
// bytes written and the looser rules of reading.
//
// Everything here is plain data and pure functions, safe on any thread as long as each Recenti is
// used by one thread at a time; the shared list lives in ArchivioRecenti (archivio_recenti.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::menu {

inline constexpr std::size_t MAX_VOCI = 15;
inline constexpr std::string_view NOME_FILE_RECENTI = "recenti.json";
// The largest recenti.json read: MAX_VOCI paths of the longest a system allows, each character
// escaped, fit in it many times over.
inline constexpr std::uint64_t FILE_RECENTI_MAX_BYTE = 1024 * 1024;

// One remembered file.
struct Voce {
  std::filesystem::path percorso;  // as delivered by the intake (absolute)
  std::uint64_t quando = 0;        // seconds since 1970-01-01 UTC of the last opening
  bool operator==(const Voce&) const = default;
};

// The list: newest first, at most MAX_VOCI entries, no two with equal paths (files::stesso_percorso).
struct Recenti {
  std::vector<Voce> voci;
  bool operator==(const Recenti&) const = default;

  // Puts { percorso, quando } first, dropping every entry with an equal path and whatever falls
  // beyond MAX_VOCI.
  void aggiungi(const std::filesystem::path& percorso, std::uint64_t quando);
  void svuota() noexcept { voci.clear(); }
};

// The name shown for an entry: the last component of `percorso`, with every sequence that is not
// valid UTF-8 replaced by U+FFFD; empty when the path has no last component ("/", "a/..").
std::string nome_voce(const std::filesystem::path& percorso);

// Seconds since 1970-01-01 UTC by the system clock; 0 if the clock reads earlier.
std::uint64_t quando_adesso() noexcept;

enum class ErroreSerializzazione { percorso_non_unicode };

// The exact bytes of recenti.json for `recenti`: UTF-8, no byte-order mark, no final newline,
// two-space indentation, each entry's "percorso" then "quando":
//   {
//     "voci": [
//       {
//         "percorso": "/m/a.stl",
//         "quando": 1700000000
//       }
//     ]
//   }
// and for an empty list the three lines {, "voci": [] and }. Strings escape \" and \\, write
// U+0008, U+0009, U+000A, U+000C, U+000D as \b \t \n \f \r and the other controls below U+0020
// as \u00xx in lower case; everything else (non-ASCII, U+007F) goes out as UTF-8.
// Fails when a path is not valid UTF-8, which no JSON string can hold.
std::expected<std::string, ErroreSerializzazione> serializza_recenti(const Recenti& recenti);

enum class ErroreLetturaRecenti { testo_non_utf8, formato_non_valido };

// Parses the text of recenti.json. Looser than what is written: any JSON whitespace; members
// other than "voci" (in an entry: other than "percorso" and "quando") are skipped whatever they
// hold; the top object and each entry may also be a JSON array of its field values in order
// ([[["/m/a.stl", 1]]]). "percorso" must be a string, "quando" an integer from 0 to 2^64-1; a
// missing or repeated member, a wrong type, anything but whitespace after the value, or text
// that is not valid UTF-8 is an error. The entries come back exactly as written (no pruning).
std::expected<Recenti, ErroreLetturaRecenti> leggi_recenti(std::string_view testo);

// The file of the store: recenti.json inside `cartella_configurazione` (the platform's per-user
// configuration folder already joined with the application identifier); none when that folder is
// unknown, empty or not absolute.
std::optional<std::filesystem::path> percorso_recenti(
    const std::optional<std::filesystem::path>& cartella_configurazione);

// The list at start-up: reads `file` (none, missing, not a regular file, over
// FILE_RECENTI_MAX_BYTE, unreadable, not UTF-8 or malformed → empty list, silently; a FIFO in its
// place is not waited on), keeps the first MAX_VOCI entries with distinct paths, then only those whose
// path is now an existing regular file. The file itself is not touched. Any thread.
Recenti carica_recenti(const std::optional<std::filesystem::path>& file);

// Writes `recenti` to `file` (nothing when none): creates the folder if missing, then replaces the
// file atomically (scrivi_atomico). Entries whose path is not valid UTF-8 cannot be written as
// JSON and are left out of the file (they stay in memory); the rest is written. Every failure is
// silent (out of memory included), and a failed write leaves the previous file intact.
// Threads: any thread; it blocks on the disk. The caller serialises the saves of one file
// (ArchivioRecenti saves on its one writer thread).
void salva_recenti(const Recenti& recenti, const std::optional<std::filesystem::path>& file) noexcept;

}  // namespace tarno::menu
