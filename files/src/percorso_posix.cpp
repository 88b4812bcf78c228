// Linux: names are bytes, and letter case counts.
#include "percorso_sistema.hpp"

namespace tarno::files::sistema {

bool nomi_uguali(const std::filesystem::path::string_type& a, const std::filesystem::path::string_type& b) {
  return a == b;
}

}  // namespace tarno::files::sistema
