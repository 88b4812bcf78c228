// Whether two paths name the same file, as far as their text tells.
#pragma once

#include <filesystem>

namespace tarno::files {

// Each path is made absolute (a relative one against the current folder) and lexically normal:
// ".", "..", repeated and trailing separators are resolved on the text alone; the disk is not
// read and links are not followed. The components then compare as the system's file names do:
// byte for byte on Linux, where letter case counts and a backslash is an ordinary character;
// without regard to letter case on Windows. Any thread (it reads the current folder).
bool stesso_percorso(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarno::files
