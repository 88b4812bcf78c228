// Owner of COM on a thread (COM references have their owner in com.hpp; the system's handles and
// CoTaskMem memory the system layer's, tarno/sistema/win32.hpp). Internal to piattaforma/win32.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::win32 {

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
