#include "tarno/updates/installazione.hpp"

namespace tarno::updates {

// Windows updates come as an installer the updater starts itself: no install there is left to
// another manager.
bool installazione_di_sistema(const std::filesystem::path&) { return false; }

}  // namespace tarno::updates
