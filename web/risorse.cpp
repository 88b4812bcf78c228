/*
 * Looks up packaged startup assets by exact key in the generated tables, decompressing the match
 * afresh on each call, and finds a page's script hashes the same way.
 */
#include "tarno/web/risorse.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace tarno::web {
namespace {

// Only the text after the last dot counts, case-sensitively: "/a.min.js" gives "js", while "/a.JS"
// or a key without a dot falls through to octet-stream.
std::string_view tipo_da_estensione(std::string_view chiave) {
  auto punto = chiave.rfind('.');
  auto est = punto == std::string_view::npos ? std::string_view{} : chiave.substr(punto + 1);
  if (est == "html") return "text/html; charset=utf-8";
  if (est == "css") return "text/css; charset=utf-8";
  if (est == "js") return "text/javascript; charset=utf-8";
  if (est == "svg") return "image/svg+xml";
  if (est == "png") return "image/png";
  if (est == "json") return "application/json";
  return "application/octet-stream";
}

}  // namespace

std::optional<Risorsa> risorsa(std::string_view chiave) {
  auto tabella = tabella_risorse();
  auto it = std::find_if(tabella.begin(), tabella.end(),
                         [&](const RisorsaImpacchettata& r) { return r.chiave == chiave; });
  if (it == tabella.end()) return std::nullopt;
  Risorsa r{std::string(it->dimensione, '\0'), tipo_da_estensione(chiave)};
  std::size_t n = r.contenuto.size();
  // `n` goes in as the buffer's capacity and comes back as the bytes written, so a stream longer
  // than `dimensione` fails and a shorter one is caught by the comparison.
  if (BrotliDecoderDecompress(it->compressa.size(), it->compressa.data(), &n,
                              reinterpret_cast<std::uint8_t*>(r.contenuto.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      n != it->dimensione) {
    return std::nullopt;
  }
  return r;
}

std::span<const std::string_view> hash_script(std::string_view chiave) {
  for (const auto& p : hash_script_pagine())
    if (p.chiave == chiave) return p.sorgenti;
  // An unknown key yields an empty span, indistinguishable from a page listed without hashes.
  return {};
}

}  // namespace tarno::web
