// Atomic replacement of a whole file: the stores of the shell (recent files, model cache) are
// only ever replaced by a rename, so a reader or a crash sees the old content or the new one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace tarno::files {

// The temporary sibling of `destinazione` for process `id_processo`: its extension replaced by
// "tmp" and the decimal id, in the same folder. recenti.json in process 4321 gives recenti.tmp4321;
// a name without an extension gets ".tmp4321" appended; a leading dot does not start an extension
// (".config" gives ".config.tmp4321"). scrivi_atomico adds "-" and 8 random hex digits (of a
// casuale::id_casuale) to it for each write (recenti.tmp4321-3f9c0a1e); completa_atomico uses it as it is. Pure; any thread.
std::filesystem::path percorso_temporaneo(const std::filesystem::path& destinazione,
                                          std::uint64_t id_processo);
// The same for this process.
std::filesystem::path percorso_temporaneo(const std::filesystem::path& destinazione);

// Replaces `destinazione` with exactly `byte`:
//   1. creates a temporary sibling of this write alone (percorso_temporaneo of this process, "-"
//      and a random suffix; created exclusively, so an existing file or link under that name is
//      never opened) and writes every byte;
//   2. flushes it to the disk (fsync) and closes it;
//   3. renames it onto `destinazione`, replacing an existing file;
//   4. flushes the containing folder, so that the new name itself survives a power cut.
// On a failure in steps 1-3 the temporary file is closed and deleted (errors ignored), the
// previous `destinazione` is untouched and the error is returned. A failure of step 4 is not
// reported: the rename has already happened and every reader sees the new content.
// The containing folder must exist.
//
// Threads: any thread, no shared state; it blocks on the disk, so never the UI thread for more
// than a few KiB. Calls may overlap, for the same target too: each has its own temporary file,
// and the target ends with the content of the last rename.
std::expected<void, std::error_code> scrivi_atomico(const std::filesystem::path& destinazione,
                                                    std::span<const std::uint8_t> byte);
std::expected<void, std::error_code> scrivi_atomico(const std::filesystem::path& destinazione,
                                                    std::string_view testo);

// The end of scrivi_atomico when step 1 was done by someone else (the page's own process wrote
// the bytes into percorso_temporaneo(destinazione, this process), opened for it by this one):
// steps 2 to 4, with the same guarantees. `scritto` false (the writer failed) deletes the
// temporary file and fails without touching `destinazione`. Any thread; the caller lets only one
// such write of a given target be under way at a time (they share the temporary file).
std::expected<void, std::error_code> completa_atomico(const std::filesystem::path& destinazione,
                                                      bool scritto);

}  // namespace tarno::files
