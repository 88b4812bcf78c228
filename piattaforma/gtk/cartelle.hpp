// The user's base folders of the XDG rules (configuration, cache). Plain C++, internal to
// piattaforma/gtk.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarno::piattaforma::gtk {

// Pure; any thread. The base folder named by an XDG variable whose value is `valore` (null when
// unset): that value when it is an absolute path, otherwise `casa` (the home folder) joined with
// `predefinita` (".config", ".cache"). None when neither gives an absolute folder.
inline std::optional<std::filesystem::path> cartella_xdg(const char* valore, const char* casa,
                                                         std::string_view predefinita) {
  if (valore && *valore && std::filesystem::path(valore).is_absolute()) return std::filesystem::path(valore);
  if (casa && *casa && std::filesystem::path(casa).is_absolute()) return std::filesystem::path(casa) / predefinita;
  return std::nullopt;
}

}  // namespace tarno::piattaforma::gtk
