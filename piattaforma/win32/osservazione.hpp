// Watching one folder with ReadDirectoryChangesW, on a thread of the watch. Internal to
// piattaforma/win32.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::win32 {

// Any thread. Watches `cartella` (made absolute against the current folder when relative) as
// Piattaforma::osserva_cartella describes: the thread sleeps in the system until a change or the
// end of the watch (an overlapped read and a stop event; no polling). Names added, written
// (size, last write, attributes), renamed (each side a modification) and removed are reported;
// sub-folders are not watched. An overflow of the system's buffer and the end of the system's
// watch (the folder removed) are error reports; after the latter the thread only waits for the
// end of the watch. The folder stays renamable and removable while watched.
std::expected<std::unique_ptr<OsservazioneCartella>, std::string> osserva_con_rdcw(
    const std::filesystem::path& cartella, GestoreCartella gestore);

}  // namespace tarno::piattaforma::win32
