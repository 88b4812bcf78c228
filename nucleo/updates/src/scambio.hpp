// Exchanging two entries of one folder in one step, the system's way.
#pragma once

#include <filesystem>

namespace tarno::updates {

// Any thread. Exchanges the entries at `a` and `b` (same file system) atomically: at every instant
// each name leads to one of the two whole entries. False, with nothing changed, when the system or
// the file system cannot do it.
bool scambia(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarno::updates
