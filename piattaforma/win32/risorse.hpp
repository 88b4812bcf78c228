// Owners of the system's handles and COM objects. Internal to piattaforma/win32.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace tarno::piattaforma::win32 {

// A kernel handle (file, event, mutex, pipe, process, thread), closed once. Null and
// INVALID_HANDLE_VALUE are both "none". Any thread; not shared between threads while moved.
class Maniglia {
 public:
  Maniglia() = default;
  explicit Maniglia(HANDLE h) : h_(valida(h) ? h : nullptr) {}
  Maniglia(Maniglia&& m) noexcept : h_(std::exchange(m.h_, nullptr)) {}
  Maniglia& operator=(Maniglia&& m) noexcept {
    if (this != &m) reset(std::exchange(m.h_, nullptr));
    return *this;
  }
  Maniglia(const Maniglia&) = delete;
  Maniglia& operator=(const Maniglia&) = delete;
  ~Maniglia() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_) ::CloseHandle(h_);
    h_ = valida(h) ? h : nullptr;
  }

 private:
  static bool valida(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }
  HANDLE h_ = nullptr;
};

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

// Memory the system gave with CoTaskMemAlloc (known folders, dialogs' answers, ID lists).
template <typename T>
class MemoriaCom {
 public:
  MemoriaCom() = default;
  MemoriaCom(const MemoriaCom&) = delete;
  MemoriaCom& operator=(const MemoriaCom&) = delete;
  ~MemoriaCom() { ::CoTaskMemFree(p_); }
  T* get() const { return p_; }
  T** uscita() {
    ::CoTaskMemFree(p_);
    p_ = nullptr;
    return &p_;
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
