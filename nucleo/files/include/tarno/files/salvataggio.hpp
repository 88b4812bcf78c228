// Saving a model the viewer converted: the checks on what the page sent, what the save dialog
// proposes, and the write that replaces the chosen file only once the new content is complete.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tarno/sistema/file.hpp"

namespace tarno::files {

// The formats a model may be saved in, always lower case, in the order offered.
inline constexpr std::array<std::string_view, 5> FORMATI_SALVA = {"stl", "obj", "ply", "3mf", "glb"};

enum class ErroreSalva { FormatoNonAmmesso, CorpoNonBinario, FileNonValido, ScritturaNonRiuscita };
// "formato non ammesso", "corpo non binario", "file non valido", "scrittura non riuscita".
std::string_view testo_errore_salva(ErroreSalva e);

// The checks made before any dialog is shown, in this order. Pure; any thread.
//   `formato`: the value of the header tarno-formato, or nothing when it is absent or not made only
//   of visible ASCII and tabs; its ASCII capitals count as lower case.
//   `corpo`: the raw body, or null when the body was not raw bytes.
// Answers the format, lower case. Only a "glb" body is examined (its 12-byte header's magic).
std::expected<std::string, ErroreSalva> controlla_salvataggio(std::optional<std::string_view> formato,
                                                              const std::vector<std::uint8_t>* corpo);

// The same checks for bytes that stay in the page's process until they are written: their count
// and, when given, their first bytes (`inizio`, at least the 12 of a glb's header when there are
// that many) are known here; a glb's magic is checked on those, and again on the written file
// (completa_salvataggio), since the page could change its bytes meanwhile.
std::expected<std::string, ErroreSalva> controlla_salvataggio_altrove(
    std::optional<std::string_view> formato, std::uint64_t byte,
    std::optional<std::span<const std::uint8_t>> inizio = std::nullopt);

// What the save dialog proposes.
struct ProposteSalvataggio {
  std::string nome_filtro;  // the format upper-cased: "STL"
  std::string estensione;   // the filter's single extension: "stl"
  std::optional<std::filesystem::path> cartella;  // where the dialog starts; none: its own choice
  std::string nome_file;    // "staffa.stl"
};

// Pure; any thread. The folder of the current model, and its name with the last extension
// replaced by `formato`; "modello" in place of a stem that is missing or not valid UTF-8.
ProposteSalvataggio proposte_salvataggio(std::string_view formato,
                                         const std::optional<std::filesystem::path>& percorso_corrente);

// The file a save writes before it replaces the chosen one: a new, uniquely named sibling in the
// same folder, open for writing. `descrittore` is the system's handle of the open file (a POSIX
// file descriptor, a Windows HANDLE); it stays owned by the save.
struct FileInScrittura {
  std::filesystem::path percorso;
  tarno::sistema::FileNativo descrittore = tarno::sistema::ManigliaFile().get();
};

// The step that fills the file: writes the whole content through `file` and reports a failure.
// It may run on any thread; it must not close the descriptor.
using Riempimento = std::function<std::expected<void, std::error_code>(const FileInScrittura& file)>;

// A Riempimento that writes exactly `byte` (which must outlive the save).
Riempimento riempi_con(std::span<const std::uint8_t> byte);

// Writes the chosen file `scelto` so that a failure leaves what was there before whole:
//   1. `scelto` is followed when it is a symbolic link (the link stays, its target is replaced);
//      an existing target that is not a regular file, or that this user may not write, fails;
//   2. a new sibling file is created (permission bits of the file it replaces, else the usual
//      ones for a new file) and filled by `riempi`, then flushed to the disk;
//   3. it is renamed onto the target, and the folder is flushed.
// When the folder refuses a new file but the existing target may be written, the content is
// filled into a file without a name instead, and only once it is whole there is the target
// emptied and written in place from it (a failure of that last copy can leave it partial). On
// any failure the sibling is deleted.
//
// Threads: any thread; it blocks on the disk, so never the UI thread for large content. Two
// saves may run at once, even onto the same target (the last rename wins).
std::expected<void, std::error_code> salva_sostituendo(const std::filesystem::path& scelto,
                                                       const Riempimento& riempi);

// The same save split around a filler of its own (the module of model bytes: from memory here,
// or by the page's process into the same open file):
//   prepara_salvataggio: step 1 above, then the sibling is created with its permission bits and
//     kept open (or, in the closed-folder case, a file without a name is, and the target waits);
//   completa_salvataggio: when `scritto`, checks a glb's magic on what was written, flushes it
//     and renames it onto the target (in place: replaces the target's content from it);
//     otherwise, or on any failure, deletes the sibling and leaves the target as it was.
// Threads: any thread; both block on the disk.
struct SalvataggioPreparato {
  std::filesystem::path destinazione;  // the target, links followed
  std::filesystem::path file;          // the sibling the bytes go into; empty when sul_posto
  bool sul_posto = false;              // the target is written in place, from a file without a name
};
struct SalvataggioAperto {
  SalvataggioPreparato salvataggio;
  tarno::sistema::FileAperto file;  // open for writing, from its creation
};
std::expected<SalvataggioAperto, std::error_code> prepara_salvataggio(const std::filesystem::path& scelto);
std::expected<void, ErroreSalva> completa_salvataggio(const SalvataggioPreparato& preparato,
                                                      tarno::sistema::FileAperto& file, bool scritto,
                                                      std::string_view formato);

}  // namespace tarno::files
