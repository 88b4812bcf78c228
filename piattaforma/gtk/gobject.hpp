// RAII for GLib handles used by the GTK backend. Internal to piattaforma/gtk.
#pragma once

#include <glib-object.h>

#include <utility>

namespace tarno::piattaforma::gtk {

// Owns one reference to a GObject (or any type with g_object_ref/unref).
template <typename T>
class Rif {
 public:
  Rif() = default;
  // Takes over a reference the caller already owns (a "transfer full" return value).
  static Rif prendi(T* p) { Rif r; r.p_ = p; return r; }
  // Adds a reference of its own.
  static Rif condividi(T* p) { Rif r; r.p_ = p ? static_cast<T*>(g_object_ref(p)) : nullptr; return r; }
  Rif(const Rif& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  Rif(Rif&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Rif& operator=(Rif o) noexcept { std::swap(p_, o.p_); return *this; }
  ~Rif() { if (p_) g_object_unref(p_); }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// One signal handler connection, disconnected on destruction (while the instance lives).
class Segnale {
 public:
  Segnale() = default;
  Segnale(gpointer istanza, gulong id) : istanza_(istanza), id_(id) {
    g_object_weak_ref(G_OBJECT(istanza_), &Segnale::morto, this);
  }
  Segnale(const Segnale&) = delete;
  Segnale& operator=(const Segnale&) = delete;
  ~Segnale() {
    if (istanza_) {
      g_object_weak_unref(G_OBJECT(istanza_), &Segnale::morto, this);
      g_signal_handler_disconnect(istanza_, id_);
    }
  }

 private:
  static void morto(gpointer dati, GObject*) { static_cast<Segnale*>(dati)->istanza_ = nullptr; }
  gpointer istanza_ = nullptr;
  gulong id_ = 0;
};

// Frees a g_malloc'd value.
struct LiberaG {
  void operator()(void* p) const { g_free(p); }
};

}  // namespace tarno::piattaforma::gtk
