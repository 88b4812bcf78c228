// The tests' entry. With "--seconda-istanza <name>" the program plays a later launch of the shell:
// it hands its own arguments and working folder to the instance of that name and ends with 0, or
// with 3 when the hand-over failed. With "--prendi-istanza <name> <file>" it plays the program a
// restart starts: it claims the instance of that name and writes into the file (UTF-8) "presa" or
// "non presa", then its arguments, one a line.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "istanza.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/win32.hpp"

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
  if (v && n >= 4 && std::wcscmp(v[1], L"--prendi-istanza") == 0) {
    using namespace tarno::piattaforma::win32;
    auto claim = Istanza::rivendica(v[2]);
    std::ofstream out(std::filesystem::path(v[3]), std::ios::binary);
    out << (claim && *claim ? "presa" : "non presa") << "\n";
    for (int i = 4; i < n; ++i) out << tarno::sistema::stretto(v[i]) << "\n";
    ::LocalFree(v);
    return out ? 0 : 4;
  }
  if (v) ::LocalFree(v);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
