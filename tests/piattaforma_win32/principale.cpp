// The tests' entry. With "--seconda-istanza <name>" the program plays a later launch of the shell:
// it hands its own arguments and working folder to the instance of that name and ends with 0, or
// with 3 when the hand-over failed.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "istanza.hpp"

int main(int argc, char** argv) {
  int n = 0;
  LPWSTR* v = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (v && n >= 3 && std::wcscmp(v[1], L"--seconda-istanza") == 0) {
    using namespace tarno::piattaforma::win32;
    Consegna c;
    c.argomenti.assign(v, v + n);
    std::wstring cartella(MAX_PATH * 4, L'\0');
    cartella.resize(::GetCurrentDirectoryW(static_cast<DWORD>(cartella.size()), cartella.data()));
    c.cartella = cartella;
    const std::wstring nome = v[2];
    ::LocalFree(v);
    return consegna_alla_prima(nome, c, 10000) ? 0 : 3;
  }
  if (v) ::LocalFree(v);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
