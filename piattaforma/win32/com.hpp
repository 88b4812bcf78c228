// The backend's one owner of COM references, and the IUnknown of the COM objects it makes itself.
// Internal to piattaforma/win32.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace tarno::piattaforma::win32 {

// One reference to a COM object, released once. A raw pointer becomes one only by saying whose
// reference it is: adotta (the reference it carries is taken over: a new object, an out parameter
// the callee filled) or condividi (a reference of its own is added: an argument the caller keeps).
// Copies add a reference. Same thread rules as the object it holds.
template <typename T>
class Com {
 public:
  Com() = default;
  Com(std::nullptr_t) {}
  Com(const Com& c) : p_(c.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& c) noexcept : p_(std::exchange(c.p_, nullptr)) {}
  // A reference to the same object through a base interface.
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  Com(const Com<U>& u) : p_(u.cedi()) {}
  Com& operator=(Com c) noexcept {
    std::swap(p_, c.p_);
    return *this;
  }
  ~Com() { reset(); }

  static Com adotta(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  static Com condividi(T* p) {
    if (p) p->AddRef();
    return adotta(p);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // Where a creating call writes the new reference; whatever was held is released first.
  T** uscita() {
    reset();
    return &p_;
  }
  void** uscita_void() { return reinterpret_cast<void**>(uscita()); }
  // A new reference for an out parameter of ours (the caller releases it).
  T* cedi() const {
    if (p_) p_->AddRef();
    return p_;
  }

  // The same object's interface `U` (of IID `iid`), or why it has none.
  template <typename U>
  std::expected<Com<U>, HRESULT> come(REFIID iid) const {
    Com<U> u;
    if (!p_) return std::unexpected(E_POINTER);
    if (const HRESULT hr = p_->QueryInterface(iid, u.uscita_void()); FAILED(hr)) return std::unexpected(hr);
    if (!u) return std::unexpected(E_NOINTERFACE);
    return u;
  }

  // Creates an in-process object of class `classe`.
  static Com crea(REFCLSID classe) {
    Com c;
    if (FAILED(::CoCreateInstance(classe, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T), c.uscita_void()))) c.reset();
    return c;
  }

  friend bool operator==(const Com& a, const Com& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// An HRESULT as the logs and the failure texts write it: "0x80070002".
inline std::string esadecimale(HRESULT hr) {
  char testo[16];
  std::snprintf(testo, sizeof testo, "0x%08lX", static_cast<unsigned long>(hr));
  return testo;
}

// A call whose failure changes nothing the caller does, written to the log with its HRESULT
// ("<cosa> non riuscito (0x…)"); answers `hr`.
inline HRESULT annota(HRESULT hr, const char* cosa) {
  if (FAILED(hr)) std::fprintf(stderr, "%s non riuscito (%s)\n", cosa, esadecimale(hr).c_str());
  return hr;
}

// One interface `I` (of IID `Iid`) that an object of ours offers.
template <class I, const IID& Iid>
struct Interfaccia {
  using Tipo = I;
  static const IID& iid() { return Iid; }
};

// The IUnknown of an object of ours that offers the interfaces `Voci` (Interfaccia<I, Iid>; the
// first also answers IUnknown): QueryInterface over those alone, a reference count safe across
// threads, deleted at the last Release. The object is made with one reference (Com::adotta).
template <class... Voci>
class Oggetto : public Voci::Tipo... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    if (iid == IID_IUnknown) *p = static_cast<typename Primo<Voci...>::Tipo*>(this);
    const auto prova = [&]<class V>() {
      if (!*p && iid == V::iid()) *p = static_cast<typename V::Tipo*>(this);
    };
    (prova.template operator()<Voci>(), ...);
    if (!*p) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++rif_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --rif_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  Oggetto() = default;
  virtual ~Oggetto() = default;

 private:
  template <class P, class...>
  struct Primo {
    using Tipo = typename P::Tipo;
  };
  std::atomic<ULONG> rif_{1};
};

}  // namespace tarno::piattaforma::win32
