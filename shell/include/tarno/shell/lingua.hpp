#pragma once

#include <cstdint>
#include <string_view>

namespace tarno::shell {

// The language of the native texts, detected once at start-up and never changed.
enum class LinguaApp : std::uint8_t { IT = 0, EN = 1, DE = 2, FR = 3 };

// From the user's first preferred language name ("de_CH.UTF-8", "fr-CA", "C"): its first two
// characters, ASCII lower-cased; "en", "de", "fr" select that language, anything else Italian.
LinguaApp lingua_da_nome(std::string_view nome);

}  // namespace tarno::shell
