// What every backend does alike with a request of the command channel: the facts the engine gives
// about it turned into a Chiamata, and the answer of a request dropped unanswered. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

#include "tarno/piattaforma/canale.hpp"

namespace tarno::shell {

// The call of a request to `indirizzo` (as the engine reports it) with `metodo` ("" when the
// engine gave none: GET) and the headers `intestazioni` as the engine gave them, from the window
// labelled `etichetta`. The command is the address's path after the channel's base, undecoded,
// and empty unless the address is the channel's own (protocollo::ORIGINE_COMANDI, no port, no
// credentials); header names in lower case, values as given; the origin is the Origin header's
// value (the last one when repeated), absent without one.
piattaforma::Chiamata chiamata_di(std::string_view indirizzo, std::string etichetta, std::string_view metodo,
                                  piattaforma::Intestazioni intestazioni);

// The answer a request gets when its last owner drops it unanswered: 500, the JSON text
// "comando senza risposta" (the page's promise rejects with it).
piattaforma::Risposta risposta_mancata();

}  // namespace tarno::shell
