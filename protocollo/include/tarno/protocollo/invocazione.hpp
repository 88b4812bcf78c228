// The shell's invocation script as a backend injects it: the run's secret written in. One rule
// for every backend. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "tarno/protocollo.hpp"

namespace tarno::protocollo {

// `script` with `segreto` written over every occurrence of SEGRETO_INVOCAZIONE (the script's
// closure may be joined from parts that each carry it). The secret is the shell's own id (hex
// digits): it is written as it is, inside the script's quotes.
inline std::string con_segreto(std::string_view script, std::string_view segreto) {
  std::string testo;
  testo.reserve(script.size());
  for (;;) {
    const auto dove = script.find(SEGRETO_INVOCAZIONE);
    if (dove == std::string_view::npos) break;
    testo.append(script.substr(0, dove)).append(segreto);
    script.remove_prefix(dove + SEGRETO_INVOCAZIONE.size());
  }
  return testo.append(script);
}

}  // namespace tarno::protocollo
