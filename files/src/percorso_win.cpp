// Windows: names compare as the file system does, without regard to letter case (ordinal, with
// the system's upper-case table; no locale).
#include <windows.h>

#include <climits>

#include "percorso_sistema.hpp"

namespace tarno::files::sistema {

bool nomi_uguali(const std::filesystem::path::string_type& a, const std::filesystem::path::string_type& b) {
  if (a.size() > INT_MAX || b.size() > INT_MAX) return a == b;
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace tarno::files::sistema
