// Watching one folder with inotify, on a thread of the watch. Plain C++ and Linux system calls,
// internal to piattaforma/gtk.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::gtk {

// Any thread. Watches `cartella` (made absolute against the current folder when relative) as
// Piattaforma::osserva_cartella describes: the thread sleeps in the kernel until a change or the
// end of the watch. Entries' creation, writes, attribute changes and closing after a write,
// renames in and out (each side a modification), and removal are reported; reads are not asked
// for. The folder's own removal is a removal of the folder's path, its own rename an "other"
// event; an overflow of the kernel's queue and the end of the kernel's watch (folder removed,
// file system unmounted) are error reports.
std::expected<std::unique_ptr<OsservazioneCartella>, std::string> osserva_con_inotify(
    const std::filesystem::path& cartella, GestoreCartella gestore);

}  // namespace tarno::piattaforma::gtk
