// Owners of COM objects and of COM on a thread (the system's handles and CoTaskMem memory have
// the system layer's owners, tarno/sistema/win32.hpp). Internal to piattaforma/win32.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::win32 {

// One reference to a COM object, released once. Same thread rules as the object it holds.
template <typename T>
class Com {
 public:
  Com() = default;
  Com(Com&& c) noexcept : p_(std::exchange(c.p_, nullptr)) {}
  Com& operator=(Com&& c) noexcept {
    if (this != &c) {
      reset();
      p_ = std::exchange(c.p_, nullptr);
    }
    return *this;
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Where a creating call writes the new reference; whatever was held is released first.
  T** uscita() {
    reset();
    return &p_;
  }
  void** uscita_void() { return reinterpret_cast<void**>(uscita()); }

  // Creates an in-process object of class `classe`.
  static Com crea(REFCLSID classe) {
    Com c;
    if (FAILED(::CoCreateInstance(classe, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T), c.uscita_void()))) c.reset();
    return c;
  }

 private:
  T* p_ = nullptr;
};

// COM on the calling thread for this object's life (a single-threaded apartment: dialogs, the
// shell's objects and the taskbar need one). ok() is false when COM could not be started.
class ApartamentoCom {
 public:
  ApartamentoCom() : esito_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ApartamentoCom() {
    if (SUCCEEDED(esito_)) ::CoUninitialize();
  }
  ApartamentoCom(const ApartamentoCom&) = delete;
  ApartamentoCom& operator=(const ApartamentoCom&) = delete;
  bool ok() const { return SUCCEEDED(esito_); }

 private:
  HRESULT esito_;
};

}  // namespace tarno::piattaforma::win32
