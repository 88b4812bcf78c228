// What the module needs from the operating system beyond apri_da_leggere: one
// file per system implements it (sistema_posix.cpp, sistema_win.cpp), chosen in CMake. Internal to
// tarno_trasporto. Any thread, no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

#include "tarno/piattaforma/file_aperto.hpp"

namespace tarno::trasporto::sistema {

// Reads into `dati` from `posizione` of the open file (one read, fewer bytes than asked at its
// end): the count read, 0 at or past the end.
std::expected<std::size_t, std::error_code> leggi_a(const piattaforma::FileAperto& file, std::span<std::uint8_t> dati,
                                                    std::uint64_t posizione);
// Writes every byte into the open file from its start.
std::expected<void, std::error_code> scrivi_tutto(const piattaforma::FileAperto& file,
                                                  std::span<const std::uint8_t> byte);

}  // namespace tarno::trasporto::sistema
