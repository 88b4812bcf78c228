// ASCII letter case, byte by byte: only A-Z and a-z change, whatever the process's locale; every
// other byte (UTF-8 sequences included) stays as it is. For the protocol words, names and
// extensions the shell compares. Pure; any thread.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tarno::caratteri {

constexpr char minuscola(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char maiuscola(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string minuscolo(std::string_view testo) {
  std::string esito(testo);
  std::ranges::transform(esito, esito.begin(), minuscola);
  return esito;
}

inline std::string maiuscolo(std::string_view testo) {
  std::string esito(testo);
  std::ranges::transform(esito, esito.begin(), maiuscola);
  return esito;
}

// Whether the two texts differ at most in the case of ASCII letters.
constexpr bool uguali_senza_maiuscole(std::string_view a, std::string_view b) noexcept {
  return std::ranges::equal(a, b, [](char x, char y) { return minuscola(x) == minuscola(y); });
}

}  // namespace tarno::caratteri
