// POSIX systems only: the owner of one file descriptor (an open file, an inotify instance, an
// eventfd, a socket), the handle template with -1 as "none". Move-only. Any thread; one owner is
// not shared between threads without a lock.
#pragma once

#include <expected>
#include <system_error>

#include "tarno/sistema/maniglia.hpp"

namespace tarno::sistema {

struct PoliticaDescrittore {
  static constexpr int nessuna() noexcept { return -1; }
  static constexpr bool valida(int fd) noexcept { return fd >= 0; }
  // close(2), its outcome ignored.
  static void rilascia(int fd) noexcept;
  // close(2) and its outcome: a failed close can mean data that never reached the file. An
  // interrupted close has released the descriptor all the same (Linux) and is not a failure.
  static std::expected<void, std::error_code> chiudi(int fd) noexcept;
};

using Descrittore = Maniglia<int, PoliticaDescrittore>;

}  // namespace tarno::sistema
