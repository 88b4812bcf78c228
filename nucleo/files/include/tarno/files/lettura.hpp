// Reading a whole file into memory: the one reader of the shell's stores and of the model files
// it hands over whole.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tarno::files {

// Reads the whole regular file `percorso` (following links) into a new buffer. Fails when it is
// not a regular file (without blocking on a FIFO), cannot be opened, holds more than `massimo`
// bytes (std::errc::file_too_large) or is cut short while it is read (std::errc::io_error): the
// bytes are those of one moment, at the size the file had when it was opened, or none.
// Any thread, no shared state.
std::expected<std::vector<std::uint8_t>, std::error_code> leggi_file(const std::filesystem::path& percorso,
                                                                     std::uint64_t massimo);

}  // namespace tarno::files
