// Atomic replacement of a whole file: the stores of the shell (recent files, model cache) are
// only ever replaced by a rename, so a reader or a crash sees the old content or the new one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "tarno/sistema/file.hpp"

namespace tarno::files {

// The temporary sibling of `destinazione` for process `id_processo`: its extension replaced by
// "tmp" and the decimal id, in the same folder. recenti.json in process 4321 gives recenti.tmp4321;
// a name without an extension gets ".tmp4321" appended; a leading dot does not start an extension
// (".config" gives ".config.tmp4321"). scrivi_atomico and crea_temporaneo add "-" and 8 random
// hex digits (of a casuale::id_casuale) to it for each write (recenti.tmp4321-3f9c0a1e). Pure;
// any thread.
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

// scrivi_atomico around a filler of its own (the module of model bytes: from memory here, or by
// the page's process into the same open file):
//   crea_temporaneo     step 1 without the bytes: the temporary sibling of this write alone,
//                       created exclusively and kept open (it is never opened again by name);
//   completa_temporaneo steps 2 to 4 once the filler ended (`riempito`: every byte went in),
//                       flushing through the open file; otherwise, or on any failure, the file is
//                       closed and deleted and `destinazione` is untouched.
// Any thread; they block on the disk. Writes of one target may overlap: each has its own file.
struct TemporaneoAperto {
  std::filesystem::path percorso;
  tarno::sistema::FileAperto file;
};
std::expected<TemporaneoAperto, std::error_code> crea_temporaneo(const std::filesystem::path& destinazione);
std::expected<void, std::error_code> completa_temporaneo(const std::filesystem::path& destinazione,
                                                         const std::filesystem::path& temporaneo,
                                                         tarno::sistema::FileAperto& file, bool riempito);

}  // namespace tarno::files
