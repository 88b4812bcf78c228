// The release manifest the update endpoint publishes (JSON):
//
//   {"version": "1.2.0",
//    "platforms": {"linux-x86_64":   {"url": "https://…/….tar.gz", "signature": "<minisign file>"},
//                  "windows-x86_64": {"url": "…", "signature": "…"}}}
//
// Other members are ignored. Threads: pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarno/updates/versione.hpp"

namespace tarno::updates {

// The entries in "platforms" of the two systems' packages.
inline constexpr std::string_view PIATTAFORMA_LINUX = "linux-x86_64";
inline constexpr std::string_view PIATTAFORMA_WINDOWS = "windows-x86_64";

// The entry of the system this program was built for.
std::string_view piattaforma_in_uso();

struct Pacchetto {
  std::string url;    // where the package is downloaded from, as published (checked when used)
  std::string firma;  // the text of the package's minisign signature file
};

struct Manifesto {
  Versione versione;
  std::optional<Pacchetto> pacchetto;  // absent when "platforms" has no entry for the platform
};

enum class ErroreManifesto {
  Json,         // not one JSON document (UTF-8, nothing after it but whitespace)
  Struttura,    // not an object, or a member of the wrong type
  Versione,     // "version" missing or not major.minor.patch
};

std::string_view descrizione(ErroreManifesto e);

// Reads `testo` and the entry named `piattaforma`. "version" must be a string holding a version;
// "platforms" must be an object; the entry, when present, an object whose "url" and "signature"
// are strings.
std::expected<Manifesto, ErroreManifesto> leggi_manifesto(std::string_view testo,
                                                          std::string_view piattaforma);

}  // namespace tarno::updates
