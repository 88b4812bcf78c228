// Native dialogs of the GTK backend. Internal to piattaforma/gtk; UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tarno::piattaforma::gtk {

// An information box with one OK button, transient for `genitore` when given and not modal: it
// returns at once and the box destroys itself when answered or when its parent goes.
void mostra_informazione(GtkWindow* genitore, const std::string& titolo, const std::string& messaggio);

}  // namespace tarno::piattaforma::gtk
