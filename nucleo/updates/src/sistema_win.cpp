#include "tarno/aggiorna/installazione.hpp"

namespace tarno::aggiorna {

// Windows updates come as an installer the updater starts itself: no install there is left to
// another manager.
bool installazione_di_sistema(const std::filesystem::path&) { return false; }

}  // namespace tarno::aggiorna
