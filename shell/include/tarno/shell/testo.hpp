#pragma once

#include <string>
#include <string_view>

namespace tarno::shell {

// `byte` as UTF-8 text, each invalid sequence replaced by U+FFFD. Pure; any thread.
std::string utf8_con_sostituzioni(std::string_view byte);

}  // namespace tarno::shell
