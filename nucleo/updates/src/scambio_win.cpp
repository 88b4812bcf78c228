#include "scambio.hpp"

namespace tarno::updates {

// Windows has no exchange of two names in one step, and its updates come as an installer: the
// per-user version folders are never switched there.
bool scambia(const std::filesystem::path&, const std::filesystem::path&) { return false; }

}  // namespace tarno::updates
