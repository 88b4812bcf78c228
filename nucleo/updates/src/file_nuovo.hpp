// Making a new empty file that did not exist, the system's way (one file per system, chosen in
// CMake): the C library's exclusive open mode is not offered by every Windows runtime.
#pragma once

#include <filesystem>

namespace tarno::updates {

// Any thread. Creates the empty file `percorso`; false, with nothing made, when something is
// already there or it cannot be created.
bool crea_file_nuovo(const std::filesystem::path& percorso);

}  // namespace tarno::updates
