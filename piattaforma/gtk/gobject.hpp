// RAII for GLib handles used by the GTK backend. Internal to piattaforma/gtk. Nothing here is
// tied to a thread; the rule of each handle is the rule of the object it holds.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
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
  // Takes a newly made object whose reference is floating (a widget before it has a parent):
  // the floating reference becomes this one.
  static Rif affonda(T* p) { Rif r; r.p_ = p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr; return r; }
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

// One source of the default main context (a timeout, a Unix signal), removed on destruction.
class Sorgente {
 public:
  explicit Sorgente(guint id) : id_(id) {}
  Sorgente(const Sorgente&) = delete;
  Sorgente& operator=(const Sorgente&) = delete;
  ~Sorgente() {
    if (id_) g_source_remove(id_);
  }

 private:
  guint id_;
};

// Frees a g_malloc'd value.
struct LiberaG {
  void operator()(void* p) const { g_free(p); }
};

// A string the caller owns and must g_free ("transfer full" gchar*).
using Testo = std::unique_ptr<gchar, LiberaG>;

// Owns a non-GObject value released by `libera` (GUri, GBytes, a boxed WebKit type, a string
// vector).
template <typename T, auto libera>
struct Rilascia {
  void operator()(T* p) const { libera(p); }
};
template <typename T, auto libera>
using Possesso = std::unique_ptr<T, Rilascia<T, libera>>;

using Uri = Possesso<GUri, g_uri_unref>;
using Byte = Possesso<GBytes, g_bytes_unref>;
using Vettore = Possesso<gchar*, g_strfreev>;
using Variante = Possesso<GVariant, g_variant_unref>;

// A GError out-parameter that frees itself.
class Errore {
 public:
  Errore() = default;
  Errore(const Errore&) = delete;
  Errore& operator=(const Errore&) = delete;
  ~Errore() { g_clear_error(&e_); }
  // For the function's GError** parameter; a previous error is dropped first.
  GError** uscita() {
    g_clear_error(&e_);
    return &e_;
  }
  GError* get() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }
  std::string messaggio(const char* altrimenti) const {
    return e_ && e_->message ? e_->message : altrimenti;
  }

 private:
  GError* e_ = nullptr;
};

}  // namespace tarno::piattaforma::gtk
