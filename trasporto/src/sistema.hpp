// What the module needs from the operating system beyond apri_da_leggere and leggi_tutto: one
// file per system implements it (sistema_posix.cpp, sistema_win.cpp), chosen in CMake. Internal to
// tarno_trasporto. Any thread, no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

#include "tarno/piattaforma/file_aperto.hpp"

namespace tarno::trasporto::sistema {

// Writes every byte into the open file from its start.
std::expected<void, std::error_code> scrivi_tutto(const piattaforma::FileAperto& file,
                                                  std::span<const std::uint8_t> byte);

}  // namespace tarno::trasporto::sistema
