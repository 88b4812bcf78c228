#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarno::web {

// One file of the startup page, compressed with brotli at build time.
struct RisorsaImpacchettata {
  std::string_view chiave;  // the path under the asset host, from its leading slash
  std::span<const unsigned char> compressa;
  std::size_t dimensione;  // uncompressed size
};

// The CSP hash sources that a packaged HTML page adds to its script-src.
struct HashPagina {
  std::string_view chiave;
  std::span<const std::string_view> sorgenti;
};

// Generated from web/avvio/ (cmake/incorpora.cmake). Immutable; any thread.
std::span<const RisorsaImpacchettata> tabella_risorse();
std::span<const HashPagina> hash_script_pagine();

// A decompressed asset with its media type. Any thread.
struct Risorsa {
  std::string contenuto;
  std::string_view tipo;  // media type from the extension
};
std::optional<Risorsa> risorsa(std::string_view chiave);
std::span<const std::string_view> hash_script(std::string_view chiave);

// The bridge script: the files of web/bridge/ joined into one closure at build time (the order is
// web/CMakeLists.txt's), as packaged. Any thread.
std::string_view script_ponte();

}  // namespace tarno::web
