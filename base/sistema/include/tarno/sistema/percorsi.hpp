// Where a path meets text: the one place that turns the program's text (UTF-8: JSON files, the
// page, the command line as the core receives it) into paths and back. A std::filesystem::path
// made straight from a std::string takes the bytes as the system's narrow encoding, which on
// Windows is the ANSI code page, not UTF-8. One source file per system, chosen in CMake:
//   Linux: a path is bytes; UTF-8 text is taken byte for byte, and a name that is not UTF-8 has no
//          exact text.
//   Windows: a path is UTF-16; UTF-8 text is decoded, and a name holding an unpaired surrogate has
//          no exact text.
// Pure functions: any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::sistema {

// The path that the UTF-8 text `testo` names. On Windows an ill-formed sequence becomes U+FFFD
// (such a name opens nothing); on Linux the bytes are kept as they are.
std::filesystem::path percorso_da_utf8(std::string_view testo);

// The path as UTF-8 text, exactly; nothing when its name cannot be written as well-formed UTF-8.
// For what is stored and read back (the recent-files list).
std::optional<std::string> utf8_esatto(const std::filesystem::path& percorso);

// The path as UTF-8 text to show or compare: what cannot be written becomes U+FFFD.
std::string utf8_da_percorso(const std::filesystem::path& percorso);

// Whether two names (one path component each, or two root names such as drives) name the same
// entry as the system's file names compare: byte for byte on Linux, and on Windows without regard
// to letter case, as its file systems do.
bool stesso_nome(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarno::sistema
