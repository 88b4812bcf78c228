// Native dialogs of the GTK backend. Internal to piattaforma/gtk; UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::gtk {

// The message box of this application on screen of type `tipo` with this title and text, or
// null: one box of a kind at a time, however often it is asked for.
GtkWindow* box_sullo_schermo(GtkMessageType tipo, const std::string& titolo, const std::string& messaggio);

// An information box with one OK button, transient for `genitore` when given and not modal: it
// returns at once and the box destroys itself when answered or when its parent goes.
void mostra_informazione(GtkWindow* genitore, const std::string& titolo, const std::string& messaggio);

// The system's open dialog (GtkFileChooserNative: the desktop portal's when there is one),
// modal for `genitore` but shown without a nested loop: it returns at once and `poi` runs later
// on the UI thread with the chosen local file, or nothing.
void scegli_file_da_aprire(GtkWindow* genitore, const std::string& titolo, const FiltroFile& filtro,
                           const std::optional<std::filesystem::path>& cartella,
                           std::function<void(std::optional<std::filesystem::path>)> poi);

// Pure; any thread. "*.[sS][tT][lL]" for "stl", "*.3[mM][fF]" for "3mf": a pattern that matches
// the extension in any ASCII letter case (file systems here tell case apart, the user's files
// may not); a glob character stands for itself.
std::string modello_estensione(std::string_view estensione);

}  // namespace tarno::piattaforma::gtk
