/*
 * Wraps the system layer's file calls for page transfers, turning its failures into an empty file,
 * no identity or a short text.
 */
#include "file_pagina.hpp"

#include <span>

namespace tarno::piattaforma::webview2 {

sistema::FileAperto duplica(const sistema::FileAperto& file) {
  auto copia = file.duplica();
  return copia ? std::move(*copia) : sistema::FileAperto();
}

std::optional<Identita> identita(const sistema::FileAperto& file) {
  const auto s = file.stato();
  if (!s || !s->regolare) return std::nullopt;
  return *s;
}

// A directory or a missing file gives nothing, which never equals a real identity, so porgi_file
// then refuses the path.
std::optional<Identita> identita(const std::filesystem::path& percorso) {
  const auto s = sistema::stato(percorso);
  if (!s || !s->regolare) return std::nullopt;
  return *s;
}

std::expected<void, std::string> leggi_esatti(sistema::FileNativo file, std::uint8_t* dati, std::uint64_t n) {
  const auto letti = sistema::leggi_fino_a(file, std::span(dati, static_cast<std::size_t>(n)), 0);
  if (!letti) return std::unexpected("lettura non riuscita");
  // A short read means the end came early: 3000 bytes read of 4096 asked is a failure, though dati
  // already holds those 3000.
  if (*letti < n) return std::unexpected("file accorciato");
  return {};
}

std::expected<void, std::string> scrivi_tutti(sistema::FileNativo file, const std::uint8_t* dati, std::uint64_t n) {
  if (!sistema::scrivi_tutto_a(file, std::span(dati, static_cast<std::size_t>(n)), 0))
    return std::unexpected("scrittura non riuscita");
  return {};
}

}  // namespace tarno::piattaforma::webview2
