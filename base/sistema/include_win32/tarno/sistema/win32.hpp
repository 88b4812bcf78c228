// Windows only: what the Windows backend and the programs built for Windows share beyond the
// portable headers: owners of the system's handles and memory, text between the program (UTF-8)
// and the system (UTF-16), and the command line. Any thread unless a comment says otherwise.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tarno/sistema/file.hpp"
#include "tarno/sistema/maniglia.hpp"
#include "tarno/sistema/nativo.hpp"

namespace tarno::sistema {

// ManigliaWin32 (nativo.hpp) owns a kernel handle.

// A Windows error code as the portable condition the program tells apart (no_such_file_or_directory,
// file_exists, permission_denied, device_or_resource_busy, no_space_on_device, ...); the others
// keep their own code in the system category. ultimo_errore: GetLastError's.
std::error_code errore_win32(DWORD codice) noexcept;
std::error_code ultimo_errore() noexcept;

// A FILETIME (100 ns since 1601-01-01 UTC) as the file system's Orario.
Orario da_filetime(const FILETIME& t) noexcept;

// Memory the system gave with CoTaskMemAlloc (known folders, dialogs' answers, ID lists).
template <typename T>
struct PoliticaMemoriaCom {
  static constexpr T* nessuna() noexcept { return nullptr; }
  static constexpr bool valida(T* p) noexcept { return p != nullptr; }
  static void rilascia(T* p) noexcept { ::CoTaskMemFree(p); }
};
template <typename T>
using MemoriaCom = Maniglia<T*, PoliticaMemoriaCom<T>>;

// UTF-8 → UTF-16. An ill-formed sequence becomes U+FFFD (one per maximal ill-formed part): the
// result is always well formed.
std::wstring largo(std::string_view utf8);
// UTF-16 → UTF-8. An unpaired surrogate becomes U+FFFD.
std::string stretto(std::wstring_view utf16);
// Whether `utf16` is well-formed UTF-16: every surrogate in a high-low pair.
bool utf16_valido(std::wstring_view utf16) noexcept;

// This process's arguments as the system keeps them, UTF-16 (GetCommandLineW split by
// CommandLineToArgvW), the program's name first; empty when the system cannot split it. The one
// reading of the command line: argomenti_del_processo (processo.hpp) is this, as UTF-8.
std::vector<std::wstring> argomenti_larghi();

// Pure. The command line that CommandLineToArgvW (and the C runtime) split back into exactly
// `programma` followed by `argomenti`: the program's path in quotes (it is read without escapes,
// so it may not hold a quote: nothing then), each argument as it is when it holds no space, tab,
// newline or quote and is not empty, otherwise in quotes with its quotes escaped and the
// backslashes before a quote or the closing quote doubled.
std::optional<std::wstring> riga_di_comando(const std::wstring& programma, const std::vector<std::wstring>& argomenti);

// Starts `eseguibile` with `argomenti` (UTF-8), the same working folder and environment, and no
// handle inherited; does not wait for it. The error in the program's words.
std::expected<void, std::string> avvia_processo(const std::filesystem::path& eseguibile,
                                                const std::vector<std::string>& argomenti);

}  // namespace tarno::sistema
