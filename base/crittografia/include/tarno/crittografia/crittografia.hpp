// SHA-256 and cryptographic random bytes from the system. Every function: any thread, no state of
// ours (the system's generator is thread-safe).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <system_error>

namespace tarno::crittografia {

using ImprontaSha256 = std::array<std::uint8_t, 32>;

// The SHA-256 digest of `byte`. Fails only when the system's implementation does (no memory).
std::expected<ImprontaSha256, std::error_code> sha256(std::span<const std::uint8_t> byte) noexcept;
std::expected<ImprontaSha256, std::error_code> sha256(std::string_view testo) noexcept;

// Fills `uscita` with bytes of the system's cryptographically secure generator; on failure
// `uscita` must not be used.
std::expected<void, std::error_code> byte_casuali(std::span<std::uint8_t> uscita) noexcept;

}  // namespace tarno::crittografia
