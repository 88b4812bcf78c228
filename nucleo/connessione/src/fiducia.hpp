// How a request trusts the test certificate alone: what the TLS backend of each system accepts.
// One source file per system, chosen in CMake. Internal to tarno_connessione; any thread (it only
// sets options of the caller's own handle).
#pragma once

#include <curl/curl.h>

namespace tarno::connessione {

// Makes `h` trust the PEM certificate(s) in the file `ca` and nothing else; false when the
// handle refuses an option.
bool fiducia_solo_in(CURL* h, const char* ca);

}  // namespace tarno::connessione
