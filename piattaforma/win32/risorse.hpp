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
