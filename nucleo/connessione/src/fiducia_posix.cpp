#include "fiducia.hpp"

namespace tarno::connessione {

bool fiducia_solo_in(CURL* h, const char* ca) {
  // The bundle replaced, and libcurl's default CA folder off.
  return curl_easy_setopt(h, CURLOPT_CAINFO, ca) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) == CURLE_OK;
}

}  // namespace tarno::connessione
