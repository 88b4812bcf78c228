// The disk cache of processed models: one file per entry, named by the SHA-256 of the page's key,
// kept within a size and an age limit by least-recently-used pruning.
//
// Threads and locks: there is no lock and no in-memory state. cache_leggi and svuota_cache run on
// the UI thread; cache_scrivi runs on a worker thread, so that the UI thread never waits for a
// large write, and writes may overlap, those of one entry too (each has its own temporary file;
// the last rename wins). Maintenance passes run on threads of their own, possibly several at
// once, unsynchronised with each other and with the commands: this is safe because an entry is
// only ever replaced by a rename (a reader sees the old or the new value) and every failed
// deletion is ignored.
#pragma once

#include "tarno/files/scrittura.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::files {

inline constexpr std::size_t CHIAVE_MAX_BYTE = 256;                 // longest key, UTF-8 bytes
inline constexpr std::uint64_t VALORE_MAX_BYTE = 536'870'912;       // largest value, inclusive
inline constexpr std::uint64_t CACHE_MAX_BYTE = 2'147'483'648;      // size the cache is pruned to
inline constexpr std::uint32_t CACHE_MAX_GIORNI = 180;              // age limit of an entry

// The model cache folder. Only cartella_cache makes one, so that the operations that delete
// files can never be pointed at another folder by mistake. Immutable; any thread.
class CartellaCache {
 public:
  const std::filesystem::path& percorso() const noexcept { return percorso_; }

 private:
  explicit CartellaCache(std::filesystem::path percorso) : percorso_(std::move(percorso)) {}
  friend std::optional<CartellaCache> cartella_cache(
      const std::optional<std::filesystem::path>& cartella_locale_app);
  std::filesystem::path percorso_;
};

// The cache folder: `cartella_locale_app` (the platform's per-user cache folder already joined
// with the application identifier) joined with "modelli"; none when the platform could not name
// the folder (absent, empty or not absolute). Does not touch the disk. Any thread.
std::optional<CartellaCache> cartella_cache(
    const std::optional<std::filesystem::path>& cartella_locale_app);

// The entry's file name for `chiave`: 64 lower-case hex digits of SHA-256 over the key's bytes,
// then ".bin". None when the key is not valid: empty, longer than CHIAVE_MAX_BYTE bytes, not
// well-formed UTF-8, or holding a control character (below U+0020, or U+007F to U+009F).
// Pure; any thread.
std::optional<std::string> nome_in_cache(std::string_view chiave);

enum class ErroreCacheLeggi { assente };

// The errors of cache_scrivi, in the order it tests for them.
enum class ErroreCacheScrivi {
  chiave_mancante,
  corpo_non_binario,
  chiave_non_valida,
  troppo_grande,
  cartella_non_disponibile,
  scrittura_non_riuscita,
};

// The exact texts the page receives: "assente"; "chiave mancante", "corpo non binario",
// "chiave non valida", "troppo-grande", "cartella non disponibile", "scrittura non riuscita".
std::string_view testo_errore_cache_leggi(ErroreCacheLeggi errore) noexcept;
std::string_view testo_errore_cache_scrivi(ErroreCacheScrivi errore) noexcept;

// The command cache_leggi: the entry's bytes, read straight into the result. Every failure
// (invalid key, no folder, no such entry, not a regular file, unreadable, larger than
// VALORE_MAX_BYTE) is `assente`. After a successful read the entry's last-write time is set to
// now, so it counts as recently used; a failure there is ignored.
// UI thread (or any single thread); blocks for the whole read.
std::expected<std::vector<std::uint8_t>, ErroreCacheLeggi> cache_leggi(
    std::string_view chiave, const std::optional<CartellaCache>& cartella);

// An entry cache_leggi would read: its file and size. The same checks as cache_leggi, without
// reading the bytes (for a large entry the web engine reads the file itself) and without the
// refresh of the last-write time: the caller does it with cache_usata once the bytes are taken.
// UI thread (or any single thread).
struct VoceCache {
  std::filesystem::path percorso;
  std::uint64_t byte = 0;
};
std::expected<VoceCache, ErroreCacheLeggi> cache_trova(std::string_view chiave,
                                                       const std::optional<CartellaCache>& cartella);
// Sets an entry's last-write time to now, so it counts as recently used; a failure is ignored.
// Any thread.
void cache_usata(const std::filesystem::path& voce) noexcept;

// The command cache_scrivi, as the command channel hands it over:
//   intestazione_chiave  the value of the request header "tarno-chiave" as received, or none
//                        when the header is absent;
//   corpo                the raw body, or none when the body was not raw bytes (JSON);
//   cartella             cartella_cache(...) of the platform's cache folder.
// Checks, in this order: the header is present and only visible ASCII (32-126) and tabs
// (chiave_mancante); the body is raw bytes (corpo_non_binario); the key is valid
// (chiave_non_valida); the body is at most VALORE_MAX_BYTE (troppo_grande); the folder is known
// and can be created with its parents (cartella_non_disponibile); the atomic write succeeds
// (scrittura_non_riuscita). The bytes are written from `corpo` itself, never copied.
// On success it starts the background maintenance (without waiting for it) and returns; on any
// error the cache is unchanged and no maintenance starts.
// Any thread; it blocks on the disk for the whole write, so never the UI thread. Calls may
// overlap, for one key too.
std::expected<void, ErroreCacheScrivi> cache_scrivi(
    const std::optional<std::string_view>& intestazione_chiave,
    const std::optional<std::span<const std::uint8_t>>& corpo,
    const std::optional<CartellaCache>& cartella);

// cache_scrivi's checks alone, in its order, for a value of `byte` bytes (none when the body was
// not raw bytes): chiave_mancante, corpo_non_binario, chiave_non_valida, troppo_grande. Answers
// the entry's file name; touches nothing. For a body that is never held (only its size is known).
// Pure; any thread.
std::expected<std::string, ErroreCacheScrivi> cache_controlla(
    const std::optional<std::string_view>& intestazione_chiave, const std::optional<std::uint64_t>& byte);

// cache_scrivi around a filler of its own (the module of model bytes: the bytes held here, or
// the page's process writing from its memory into the same open file), so that this process
// never needs to hold them:
//   cache_prepara   the checks of cache_scrivi in the same order, with `byte` the value's size
//                   (none when the body was not raw bytes), the folder created, and the entry's
//                   temporary file of this write alone created and kept open (crea_temporaneo).
//   cache_completa  after the filler ended (`riempito`: every byte went in): flushes and renames
//                   the temporary file onto the entry and starts the maintenance, or deletes it
//                   and answers scrittura_non_riuscita. The entry is untouched on every error.
// Any thread; both block on the disk. Writes may overlap, of one entry too; the last rename wins.
struct VocePreparata {
  std::filesystem::path voce;
  TemporaneoAperto temporaneo;
};
std::expected<VocePreparata, ErroreCacheScrivi> cache_prepara(
    const std::optional<std::string_view>& intestazione_chiave, const std::optional<std::uint64_t>& byte,
    const std::optional<CartellaCache>& cartella);
std::expected<void, ErroreCacheScrivi> cache_completa(const std::filesystem::path& voce,
                                                      const std::filesystem::path& temporaneo,
                                                      tarno::sistema::FileAperto& file, bool riempito,
                                                      const std::optional<CartellaCache>& cartella);

// One pruning pass over `cartella`:
//   1. list it (nothing happens when it cannot be listed); keep the regular files, skipping
//      folders, symbolic links and anything else, with the size and last-write time the listing
//      reports;
//   2. remove every file last written strictly before now minus `limite_giorni` days (86 400 s
//      each; a threshold before the year 1601 becomes 1970-01-01 00:00 UTC);
//   3. walk the others newest first (equal times keep the listing order) adding their sizes;
//      every file at which the running total exceeds `limite_byte` is removed, and so is every
//      older one.
// Failed deletions are ignored; nothing is reported. Folders and symbolic links are never removed.
// Any thread; safe to run concurrently with itself and with the commands.
void pota_cache(const std::filesystem::path& cartella, std::uint64_t limite_byte,
                std::uint32_t limite_giorni) noexcept;

// Empties the cache now, on the calling thread: pota_cache with 0 bytes and 0 days, which removes
// every file dated before this moment and every other non-empty file. The folder itself stays.
// Nothing when `cartella` is none. UI thread (the menu's action); blocks for the whole pass.
void svuota_cache(const std::optional<CartellaCache>& cartella) noexcept;

// Starts the background maintenance: a new detached thread running one pota_cache pass with
// CACHE_MAX_BYTE and CACHE_MAX_GIORNI over a copy of the folder's path, then ending. Nobody
// waits for it and it holds nothing of the caller's; at process exit a pass still running is
// simply abandoned (each deletion stands on its own). Returns at once; a thread that cannot be
// started is ignored. Nothing when `cartella` is none. Any thread.
void avvia_manutenzione(const std::optional<CartellaCache>& cartella) noexcept;

}  // namespace tarno::files
