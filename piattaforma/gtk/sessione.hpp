// What the display's window system lets a client know and do. Internal to piattaforma/gtk; UI
// thread only.
#pragma once

#include <gdk/gdk.h>

namespace tarno::piattaforma::gtk {

// Whether the window system tells clients where their windows are and lets them place them, and
// takes urgency hints (X11). A Wayland compositor keeps both to itself: positions read there are
// meaningless, and attention goes through an activation request the compositor judges.
bool posizioni_e_urgenza(GdkDisplay* schermo);

}  // namespace tarno::piattaforma::gtk
