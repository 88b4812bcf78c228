// Small COM pieces the WebView2 backend needs: the SDK's header, an owning pointer, handler
// objects made from a callable, and the removal of event registrations. Internal to the backend.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WebView2.h"

namespace tarno::piattaforma::webview2 {

template <class T>
using Com = Microsoft::WRL::ComPtr<T>;

// A string the engine allocated with CoTaskMemAlloc, freed with it.
class StringaMotore {
 public:
  StringaMotore() = default;
  StringaMotore(const StringaMotore&) = delete;
  StringaMotore& operator=(const StringaMotore&) = delete;
  ~StringaMotore() { ::CoTaskMemFree(p_); }
  LPWSTR* uscita() { return &p_; }
  std::wstring testo() const { return p_ ? std::wstring(p_) : std::wstring(); }

 private:
  LPWSTR p_ = nullptr;
};

// A handler interface I (IID `Iid`) whose Invoke calls a callable. Free-threaded reference count;
// the engine calls Invoke on the UI thread.
template <class I, const IID& Iid, class Firma = decltype(&I::Invoke)>
class Gestore;

template <class I, const IID& Iid, class C, class... A>
class Gestore<I, Iid, HRESULT (STDMETHODCALLTYPE C::*)(A...)> final : public I {
 public:
  explicit Gestore(std::function<HRESULT(A...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
    if (!p) return E_POINTER;
    if (iid == IID_IUnknown || iid == Iid) {
      *p = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *p = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++rif_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --rif_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return fn_ ? fn_(a...) : S_OK; }

 private:
  std::atomic<ULONG> rif_{1};
  std::function<HRESULT(A...)> fn_;
};

// A new handler of interface I (IID `Iid`) over `fn`, owned by the result.
template <class I, const IID& Iid, class F>
Com<I> gestore(F&& fn) {
  Com<I> g;
  g.Attach(new Gestore<I, Iid>(std::forward<F>(fn)));
  return g;
}

// The removals of event registrations, run in reverse order when it is destroyed. UI thread.
class Registrazioni {
 public:
  Registrazioni() = default;
  Registrazioni(const Registrazioni&) = delete;
  Registrazioni& operator=(const Registrazioni&) = delete;
  ~Registrazioni() { stacca(); }
  void aggiungi(std::function<void()> rimozione) { rimozioni_.push_back(std::move(rimozione)); }
  void stacca() {
    while (!rimozioni_.empty()) {
      auto r = std::move(rimozioni_.back());
      rimozioni_.pop_back();
      r();
    }
  }

 private:
  std::vector<std::function<void()>> rimozioni_;
};

}  // namespace tarno::piattaforma::webview2
