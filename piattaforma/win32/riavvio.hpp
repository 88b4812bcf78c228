// Starting another program with a list of arguments. Internal to piattaforma/win32.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarno::piattaforma::win32 {

// Pure; any thread. The command line that CommandLineToArgvW (and the C runtime) split back into
// exactly `programma` followed by `argomenti`: the program's path in quotes (it is read without
// escapes, so it may not hold a quote: nothing then), each argument as it is when it holds no
// space, tab, newline or quote and is not empty, otherwise in quotes with its quotes escaped and
// the backslashes before a quote or the closing quote doubled.
std::optional<std::wstring> riga_di_comando(const std::wstring& programma, const std::vector<std::wstring>& argomenti);

// Any thread. Starts `eseguibile` with `argomenti` (UTF-8), the same working folder and
// environment, and no handle inherited; does not wait for it.
std::expected<void, std::string> avvia_processo(const std::filesystem::path& eseguibile,
                                                const std::vector<std::string>& argomenti);

// Any thread. This process's arguments as the system gave them, in UTF-16 (main's argv is in the
// ANSI code page, which loses every character outside it), the program's name first.
std::vector<std::wstring> argomenti_del_processo();

// Any thread. The running executable's path, links and short names resolved, or nothing.
std::optional<std::filesystem::path> eseguibile_corrente();

}  // namespace tarno::piattaforma::win32
