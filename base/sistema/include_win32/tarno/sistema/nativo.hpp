// The system's handle of an open file, on Windows: a kernel HANDLE (a void*, spelled so that this
// header needs no <windows.h>). (CMake picks this folder or include_posix/ for the system built
// for.)
#pragma once

#include <cstdint>
#include <expected>
#include <system_error>

#include "tarno/sistema/maniglia.hpp"

namespace tarno::sistema {

// A kernel handle (file, event, mutex, pipe, process, thread): null and INVALID_HANDLE_VALUE are
// both "none" (the system's calls answer one or the other on failure).
struct PoliticaManiglia {
  static constexpr void* nessuna() noexcept { return nullptr; }
  static bool valida(void* h) noexcept { return h != nullptr && reinterpret_cast<std::intptr_t>(h) != -1; }
  // CloseHandle, its outcome ignored.
  static void rilascia(void* h) noexcept;
  // CloseHandle and its outcome.
  static std::expected<void, std::error_code> chiudi(void* h) noexcept;
};

using ManigliaWin32 = Maniglia<void*, PoliticaManiglia>;
using ManigliaFile = ManigliaWin32;

}  // namespace tarno::sistema
