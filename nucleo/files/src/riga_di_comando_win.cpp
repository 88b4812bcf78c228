// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <string_view>

#include "tarno/files/riga_di_comando_win.hpp"
#include "tarno/files/utf8.hpp"

namespace tarno::files {
namespace {

// CommandLineToArgvW returns a single block with the pointers and the strings, to be released with
// LocalFree, not delete.
struct LiberaLocale {
  void operator()(LPWSTR* p) const noexcept { ::LocalFree(p); }
};

}  // namespace

// Each argument is converted into a string of its own before `argv` releases the block. Empty when
// Windows cannot split the line.
std::vector<std::string> argomenti_del_processo() {
  int n = 0;
  const std::unique_ptr<LPWSTR, LiberaLocale> argv(::CommandLineToArgvW(::GetCommandLineW(), &n));
  if (!argv) return {};
  std::vector<std::string> argomenti;
  argomenti.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    argomenti.push_back(utf8_da_utf16(reinterpret_cast<const char16_t*>(argv.get()[i])));
  return argomenti;
}

}  // namespace tarno::files
