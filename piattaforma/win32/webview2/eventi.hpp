// The engine's callbacks as the backend writes them: handler objects made from a callable, and
// event registrations that remove themselves. Internal to the backend; UI thread (the engine
// calls every handler there).
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "com.hpp"
#include "risorse.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::webview2 {

using win32::annota;
using win32::Com;
using win32::esadecimale;

// A text the engine gives through `leggi` of `oggetto` (allocated with CoTaskMemAlloc), in UTF-8;
// the engine's HRESULT when it gave none.
template <class O, class B>
std::expected<std::string, HRESULT> testo_di(O* oggetto, HRESULT (STDMETHODCALLTYPE B::*leggi)(LPWSTR*)) {
  sistema::MemoriaCom<wchar_t> t;
  if (const HRESULT hr = (static_cast<B*>(oggetto)->*leggi)(t.uscita()); FAILED(hr)) return std::unexpected(hr);
  return t.get() ? sistema::stretto(t.get()) : std::string();
}

// A handler interface I (IID `Iid`) whose Invoke calls a callable.
template <class I, const IID& Iid, class Firma = decltype(&I::Invoke)>
class Gestore;

template <class I, const IID& Iid, class C, class... A>
class Gestore<I, Iid, HRESULT (STDMETHODCALLTYPE C::*)(A...)> final : public win32::Oggetto<win32::Interfaccia<I, Iid>> {
 public:
  explicit Gestore(std::function<HRESULT(A...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return fn_ ? fn_(a...) : S_OK; }

 private:
  std::function<HRESULT(A...)> fn_;
};

// A new handler of interface I (IID `Iid`) over `fn`, owned by the result.
template <class I, const IID& Iid, class F>
Com<I> gestore(F&& fn) {
  return Com<I>::adotta(new Gestore<I, Iid>(std::forward<F>(fn)));
}

// One handler registered for one event of an engine object; the registration is removed (with
// its token) when this goes. Move-only; UI thread.
class Registrazione {
 public:
  // Registers a handler (IID `Iid`) over `fn` for the event that `aggiungi` adds to `oggetto` and
  // `rimuovi` removes; the engine's HRESULT when it refused.
  template <const IID& Iid, class O, class H, class F>
  static std::expected<Registrazione, HRESULT> di(const Com<O>& oggetto,
                                                  HRESULT (STDMETHODCALLTYPE O::*aggiungi)(H*, EventRegistrationToken*),
                                                  HRESULT (STDMETHODCALLTYPE O::*rimuovi)(EventRegistrationToken),
                                                  F&& fn) {
    if (!oggetto) return std::unexpected(E_POINTER);
    auto g = gestore<H, Iid>(std::forward<F>(fn));
    EventRegistrationToken t{};
    if (const HRESULT hr = (oggetto.get()->*aggiungi)(g.get(), &t); FAILED(hr)) return std::unexpected(hr);
    Registrazione r;
    r.rimozione_ = [oggetto, rimuovi, t] { (oggetto.get()->*rimuovi)(t); };
    return r;
  }
  Registrazione() = default;
  Registrazione(Registrazione&& r) noexcept : rimozione_(std::exchange(r.rimozione_, nullptr)) {}
  Registrazione& operator=(Registrazione&& r) noexcept {
    if (this != &r) {
      togli();
      rimozione_ = std::exchange(r.rimozione_, nullptr);
    }
    return *this;
  }
  Registrazione(const Registrazione&) = delete;
  Registrazione& operator=(const Registrazione&) = delete;
  ~Registrazione() { togli(); }

  void togli() {
    if (auto r = std::exchange(rimozione_, nullptr)) r();
  }

 private:
  std::function<void()> rimozione_;
};

// The registrations of one engine, removed in reverse order when it goes (or at stacca). UI thread.
class Registrazioni {
 public:
  Registrazioni() = default;
  Registrazioni(const Registrazioni&) = delete;
  Registrazioni& operator=(const Registrazioni&) = delete;
  ~Registrazioni() { stacca(); }
  void aggiungi(Registrazione r) { elenco_.push_back(std::move(r)); }
  void stacca() {
    while (!elenco_.empty()) elenco_.pop_back();
  }

 private:
  std::vector<Registrazione> elenco_;
};

}  // namespace tarno::piattaforma::webview2
