// The restart into another program of the GTK backend. Internal to piattaforma/gtk; UI thread.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tarno::piattaforma::gtk {

// Lets go of `app`'s single-instance name on the session bus, then starts `eseguibile` with
// `argomenti` (same working folder and environment, no descriptor but the standard three
// inherited). When the program cannot be started, takes the name back and says why. The caller
// then ends the application.
std::expected<void, std::string> cedi_il_posto(GtkApplication* app,
                                               const std::filesystem::path& eseguibile,
                                               const std::vector<std::string>& argomenti);

}  // namespace tarno::piattaforma::gtk
