#include "fiducia.hpp"

namespace tarno::connessione {

bool fiducia_solo_in(CURL* h, const char* ca) {
  // Schannel checks the chain against this file alone, not the system's store, when it is given;
  // it has no CA folder and refuses CURLOPT_CAPATH.
  return curl_easy_setopt(h, CURLOPT_CAINFO, ca) == CURLE_OK;
}

}  // namespace tarno::connessione
