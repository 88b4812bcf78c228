// The question box of the GTK backend (two buttons with the caller's labels). Internal to
// piattaforma/gtk; UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tarno::piattaforma::gtk {

// A question box transient for `genitore` when given, not modal: it returns at once, and the rest
// of the application keeps working while it is open. `risposta` runs exactly once on the UI
// thread: true for the accept button; false for the decline button, for closing the box, for the
// box going with its parent, or at once when the box cannot be made.
void mostra_domanda(GtkWindow* genitore, const std::string& titolo, const std::string& messaggio,
                    const std::string& accetta, const std::string& rifiuta,
                    std::function<void(bool)> risposta);

}  // namespace tarno::piattaforma::gtk
