#include "tarno/updates/installazione.hpp"

namespace tarno::updates {

// /usr belongs to the package manager (/usr/local to the administrator's own installs), /opt to
// add-on packages: the user never writes there, the system's software manager does.
bool installazione_di_sistema(const std::filesystem::path& eseguibile) {
  if (!eseguibile.is_absolute()) return false;
  const auto normale = eseguibile.lexically_normal();
  auto parte = normale.begin();
  if (parte == normale.end() || ++parte == normale.end()) return false;  // past the root
  return *parte == "usr" || *parte == "opt";
}

}  // namespace tarno::updates
