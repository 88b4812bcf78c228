// The window-state file: the main window's geometry remembered between runs, in
// <configuration folder>/finestra.json, replaced atomically. Read tolerantly: a value of the wrong
// type counts as missing, so a damaged file never stops the program, and a saved geometry is
// brought back onto the screens connected now (a monitor may have been unplugged since).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::shell {

inline constexpr std::string_view FILE_STATO_FINESTRA = "finestra.json";

// Pure; any thread. The state in `testo`, or nothing when it is not a JSON object. Each member
// of the wrong type or out of range is taken as missing: the position counts only when both "x"
// and "y" are integers, the size only when "larghezza" and "altezza" are both positive integers
// (otherwise the size is 0 × 0, which means "no saved size"); the two flags default to false.
std::optional<piattaforma::StatoFinestra> leggi_stato_finestra(std::string_view testo);

// Pure; any thread. The file's text: x, y, larghezza, altezza, massimizzata, schermo_intero.
std::string serializza_stato_finestra(const piattaforma::StatoFinestra& stato);

struct MisureFinestra {
  int larghezza = 0, altezza = 0;          // the size of a first start
  int larghezza_min = 0, altezza_min = 0;  // the smallest inner size
};

// Pure; any thread. `stato` brought onto `schermi` (the work areas of the connected monitors, the
// primary first), as desktop programs do:
//   - no saved size: the first-start size of `misure`, no position (the window is centred);
//   - a size below the minimum grows to it;
//   - a size larger than the screen it lands on is cut to that screen and the window maximised;
//   - a position is kept on the screen the window overlaps most, moved just enough to lie
//     inside its work area; a window that overlaps no screen is centred on the primary.
// With no screen known the size rules still hold and the position is dropped.
piattaforma::StatoFinestra sullo_schermo(piattaforma::StatoFinestra stato,
                                         std::span<const piattaforma::Rettangolo> schermi,
                                         const MisureFinestra& misure);

// Any thread; reads one file. The saved state in `cartella`, or nothing when the folder is
// unknown, the file is absent or unreadable, or it holds no JSON object.
std::optional<piattaforma::StatoFinestra> carica_stato_finestra(
    const std::optional<std::filesystem::path>& cartella);

// Any thread; callers on the UI thread only, so two saves never overlap. Creates `cartella`
// (mode 0700) when needed and replaces the file atomically (files::scrivi_atomico).
std::expected<void, std::error_code> salva_stato_finestra(const std::filesystem::path& cartella,
                                                          const piattaforma::StatoFinestra& stato);

}  // namespace tarno::shell
