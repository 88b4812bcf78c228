// The native save dialog. Internal to piattaforma/gtk.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::gtk {

// UI thread. Shows a GtkFileChooserNative for saving (the desktop's portal where GTK uses one,
// else GTK's own dialog), with no owner window and no title, overwrite confirmation on, one
// filter, the proposed folder and name; returns at once. `poi` runs once on the UI thread with
// the chosen local path, or nothing when cancelled or not a local file.
void mostra_dialogo_salva(const DialogoSalva& proposte,
                          std::function<void(std::optional<std::filesystem::path>)> poi);

}  // namespace tarno::piattaforma::gtk
