// The system's handle of an open file, on POSIX systems: a file descriptor. (CMake picks this
// folder or include_win32/ for the system built for.)
#pragma once

#include "tarno/sistema/descrittore.hpp"

namespace tarno::sistema {

using ManigliaFile = Descrittore;

}  // namespace tarno::sistema
