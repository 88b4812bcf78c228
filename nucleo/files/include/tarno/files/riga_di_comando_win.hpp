// Windows only (src/riga_di_comando_win.cpp): the program's own command line as the core takes it.
// Windows hands a program its command line as UTF-16 text; the C runtime's narrow argv has it in
// the ANSI code page, which loses every character outside it. Any thread.
#pragma once

#include <string>
#include <vector>

namespace tarno::files {

// The arguments of this process's command line (GetCommandLineW split by CommandLineToArgvW), the
// program's path first, each as UTF-8 (an unpaired surrogate becomes U+FFFD). Empty when the
// system cannot split it.
std::vector<std::string> argomenti_del_processo();

}  // namespace tarno::files
