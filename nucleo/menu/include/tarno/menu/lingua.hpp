// The language of the native texts.
#pragma once

#include <cstdint>

namespace tarno::menu {

// Detected once at start-up from the user's first preferred language and never changed; Italian
// is also the fallback. The value indexes the columns of the native texts table.
enum class LinguaApp : std::uint8_t { IT = 0, EN = 1, DE = 2, FR = 3 };

}  // namespace tarno::menu
