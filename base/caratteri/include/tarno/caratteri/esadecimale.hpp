// Lower-case hexadecimal text of bytes, and the form of the shell's one-time ids (deposits,
// hand-overs, the run's invocation secret): 16 random bytes as 32 lower-case hex digits, made in
// the shell's process and in the page's. Pure; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tarno::caratteri {

inline std::string esadecimale(std::span<const unsigned char> byte) {
  static constexpr char CIFRE[] = "0123456789abcdef";
  std::string testo;
  testo.reserve(2 * byte.size());
  for (const unsigned char b : byte) {
    testo.push_back(CIFRE[b >> 4]);
    testo.push_back(CIFRE[b & 0x0F]);
  }
  return testo;
}

// Random bytes in one id: 128 bits.
inline constexpr std::size_t BYTE_ID = 16;

// Whether `id` has the form of an id: 2 × BYTE_ID lower-case hex digits, nothing else.
constexpr bool id_valido(std::string_view id) noexcept {
  return id.size() == 2 * BYTE_ID &&
         std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace tarno::caratteri
