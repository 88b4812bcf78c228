// The open files of the page transfers as the engine's glue handles them: a handle of its own for
// work off the UI thread, what a file is at one moment, and exact reads and writes from the file's
// start with the glue's own words for a failure, over the system layer's open file. Internal to
// the backend; any thread unless a comment says otherwise.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "tarno/sistema/file.hpp"

namespace tarno::piattaforma::webview2 {

// A handle of the same open file as `file`, owned by the result (the core may close its own
// meanwhile); empty when `file` is not open.
sistema::FileAperto duplica(const sistema::FileAperto& file);

// What a file is at one moment: which file (volume serial and file index), its size and its
// last-write time.
using Identita = sistema::Stato;
std::optional<Identita> identita(const sistema::FileAperto& file);
// Of the file `percorso` names now (links followed), opened only to ask.
std::optional<Identita> identita(const std::filesystem::path& percorso);

// Through the open file's handle `file` (owned by the caller): exactly `n` bytes from the file's
// start into `dati`; a file cut short fails ("file accorciato"). Blocks on the disk.
std::expected<void, std::string> leggi_esatti(sistema::FileNativo file, std::uint8_t* dati, std::uint64_t n);
// Exactly `n` bytes of `dati` from the file's start. Blocks on the disk.
std::expected<void, std::string> scrivi_tutti(sistema::FileNativo file, const std::uint8_t* dati, std::uint64_t n);

}  // namespace tarno::piattaforma::webview2
