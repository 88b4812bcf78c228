/*
 * Judges by GDK display type: null and Wayland give false, others true.
 */
#include "sessione.hpp"

#include <gdk/gdkwayland.h>

namespace tarno::piattaforma::gtk {

bool posizioni_e_urgenza(GdkDisplay* schermo) { return schermo && !GDK_IS_WAYLAND_DISPLAY(schermo); }

}  // namespace tarno::piattaforma::gtk
