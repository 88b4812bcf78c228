// The UI thread of the GTK backend: the thread that owns the default GLib main context.
// Internal to piattaforma/gtk.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace tarno::piattaforma::gtk {

// Any thread. Whether the caller is the UI thread.
inline bool sul_thread_ui() { return g_main_context_is_owner(g_main_context_default()); }

// Any thread. Runs `fn` on the UI thread, after everything posted before it.
inline void posta(std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace tarno::piattaforma::gtk
