// The UI thread of the GTK backend: the thread that owns the default GLib main context.
// Internal to piattaforma/gtk.
#pragma once

#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>

#include "tarno/piattaforma/thread_ui.hpp"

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

// UI thread. A shared reference of its own to the GObject `p`, released on the UI thread whatever
// thread drops the last copy: dropped elsewhere, the release is posted. For objects of the engine
// that may be held by work on other threads (a command's request), whose last unref must happen
// where the engine runs. The release asserts its thread.
template <typename T>
std::shared_ptr<T> condividi_per_il_thread_ui(T* p) {
  solo_thread_ui();
  g_object_ref(p);
  return std::shared_ptr<T>(p, [](T* q) {
    auto rilascia = [q] {
      solo_thread_ui();
      g_object_unref(q);
    };
    if (sul_thread_ui())
      rilascia();
    else
      posta(rilascia);
  });
}

}  // namespace tarno::piattaforma::gtk
