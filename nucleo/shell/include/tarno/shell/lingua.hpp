#pragma once

#include <string_view>

#include "tarno/updates/aggiorna.hpp"
#include "tarno/menu/lingua.hpp"

namespace tarno::shell {

// The language of the native texts, detected once at start-up and never changed.
using LinguaApp = menu::LinguaApp;

// From the user's first preferred language name ("de_CH.UTF-8", "fr-CA", "C"): its first two
// characters, ASCII lower-cased; "en", "de", "fr" select that language, anything else Italian.
LinguaApp lingua_da_nome(std::string_view nome);

// Pure; any thread. What the update checks show, in `lingua`: the product name as every box's
// title, the failure, the latest version and the question with its two buttons.
updates::Testi testi_aggiornamenti(LinguaApp lingua);

}  // namespace tarno::shell
