// Showing a file in the user's file manager. Internal to piattaforma/gtk; UI thread only.
#pragma once

#include <gio/gio.h>

#include <filesystem>

namespace tarno::piattaforma::gtk {

// Asks the file manager on the session bus (org.freedesktop.FileManager1.ShowItems) to show
// `percorso` selected; when there is none, or it answers with an error, the folder holding the
// file is opened with the user's default handler. Returns at once; the outcome is ignored.
void mostra_nella_cartella(GDBusConnection* bus, const std::filesystem::path& percorso);

}  // namespace tarno::piattaforma::gtk
