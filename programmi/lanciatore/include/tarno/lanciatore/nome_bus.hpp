// Whether a process holds a name on the session bus: the one question both the launcher and the
// whole shell ask before anything else, to learn whether a running instance takes this launch.
// Header only, GIO alone. Any thread; blocks for one call to the bus at most `tempo_ms`.
#pragma once

#include <gio/gio.h>

namespace tarno::lanciatore {

// False whenever the bus cannot tell (it does not answer, or answers an error).
inline bool nome_gia_preso(GDBusConnection* bus, const char* nome, int tempo_ms) {
  GError* errore = nullptr;
  GVariant* risposta = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", nome), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, tempo_ms, nullptr, &errore);
  if (!risposta) {
    g_clear_error(&errore);
    return false;
  }
  gboolean preso = FALSE;
  g_variant_get(risposta, "(b)", &preso);
  g_variant_unref(risposta);
  return preso;
}

}  // namespace tarno::lanciatore
