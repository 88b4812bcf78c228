// The Content-Disposition of a response, as far as the shell needs it. Plain C++, internal to
// piattaforma/gtk.
#pragma once

#include <string_view>

#include "tarno/caratteri/ascii.hpp"

namespace tarno::piattaforma::gtk {

// Pure; any thread. Whether a response with this Content-Disposition value (empty when absent)
// may be shown in a frame: absent, or of the type "inline" (in any letter case, parameters
// ignored). Anything else asks the engine to save the response instead.
inline bool in_linea(std::string_view valore) {
  std::string_view d = valore.substr(0, valore.find(';'));
  const auto inizio = d.find_first_not_of(" \t");
  // No type: a blank header is no disposition at all; parameters without a type are not inline.
  if (inizio == std::string_view::npos) return valore.find_first_not_of(" \t") == std::string_view::npos;
  d = d.substr(inizio, d.find_last_not_of(" \t") + 1 - inizio);
  constexpr std::string_view INLINE = "inline";
  return caratteri::uguali_senza_maiuscole(d, INLINE);
}

}  // namespace tarno::piattaforma::gtk
