// This process as the system started it: its arguments and the executable it runs. One source
// file per system (processo_posix.cpp, processo_win32.cpp). Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarno::sistema {

// The arguments of this process's command line, the program's name first, each as UTF-8 text.
// Linux: as they were handed to the program (/proc/self/cmdline), bytes kept as they are.
// Windows: the command line as the system keeps it, UTF-16, split as the C runtime splits it
// (argomenti_larghi in win32.hpp); an unpaired surrogate becomes U+FFFD. main's narrow argv has
// it in the ANSI code page, which loses every character outside it.
// Empty when the system cannot say.
std::vector<std::string> argomenti_del_processo();

// The running executable's absolute path, links resolved (Windows: short names too), or nothing.
std::optional<std::filesystem::path> eseguibile_corrente();

}  // namespace tarno::sistema
