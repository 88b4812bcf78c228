/*
 * Swaps two paths through renameat2 with RENAME_EXCHANGE, reporting any failure as false.
 */
#include "scambio.hpp"

#include <fcntl.h>
#include <stdio.h>

namespace tarno::updates {

bool scambia(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace tarno::updates
