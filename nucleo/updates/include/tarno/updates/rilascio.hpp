// What ties a signed package to the release it belongs to, whatever the package's format: the
// trusted comment that the maker's release tooling signs with every package is tab-separated
// "name:value" fields, among them "file:<the package's file name>" and "version:<its version>".
// The updater installs a package only for the version its signature names.
//
// Threads: pure functions; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "tarno/updates/versione.hpp"

namespace tarno::updates {

// The version a trusted comment names: the value of its one "version:" field. Nothing when the
// field is missing or repeated, or its value is not a version.
std::optional<Versione> versione_firmata(std::string_view commento_fidato);

}  // namespace tarno::updates
