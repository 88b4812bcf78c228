// How the system compares two components of a path (file names, root names): one source file per
// system, chosen in CMake.
#pragma once

#include <filesystem>

namespace tarno::files::sistema {

// Pure; any thread.
bool nomi_uguali(const std::filesystem::path::string_type& a, const std::filesystem::path::string_type& b);

}  // namespace tarno::files::sistema
