// Windows: the system's CNG primitives (BCrypt).
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <climits>

#include "tarno/crittografia/crittografia.hpp"

namespace tarno::crittografia {
namespace {

// The status value is dropped: every failure reaches the caller as io_error.
std::error_code errore_nt(NTSTATUS) { return std::make_error_code(std::errc::io_error); }

// The provider and the hash object, each closed with its owner.
struct Algoritmo {
  BCRYPT_ALG_HANDLE h = nullptr;
  Algoritmo() = default;
  Algoritmo(const Algoritmo&) = delete;
  Algoritmo& operator=(const Algoritmo&) = delete;
  ~Algoritmo() {
    if (h) BCryptCloseAlgorithmProvider(h, 0);
  }
};
struct Impronta {
  BCRYPT_HASH_HANDLE h = nullptr;
  Impronta() = default;
  Impronta(const Impronta&) = delete;
  Impronta& operator=(const Impronta&) = delete;
  ~Impronta() {
    if (h) BCryptDestroyHash(h);
  }
};

}  // namespace

std::expected<ImprontaSha256, std::error_code> sha256(std::span<const std::uint8_t> byte) noexcept {
  Algoritmo algoritmo;
  NTSTATUS s = BCryptOpenAlgorithmProvider(&algoritmo.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(s)) return std::unexpected(errore_nt(s));
  // Declared after algoritmo, so on every return the hash is destroyed before the provider it was
  // created from is closed.
  Impronta calcolo;
  // The system keeps the hash's state in memory of its own (Windows 7 and later).
  s = BCryptCreateHash(algoritmo.h, &calcolo.h, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(s)) return std::unexpected(errore_nt(s));
  while (!byte.empty()) {
    // BCryptHashData takes a 32-bit length, so 5 GiB goes in as 4294967295 bytes and then
    // 1073741825. Empty input skips the loop and yields the digest of an empty message.
    const std::size_t parte = std::min<std::size_t>(byte.size(), ULONG_MAX);
    // The parameter is not const in the API, but the input is only read.
    s = BCryptHashData(calcolo.h, const_cast<PUCHAR>(byte.data()), static_cast<ULONG>(parte), 0);
    if (!BCRYPT_SUCCESS(s)) return std::unexpected(errore_nt(s));
    byte = byte.subspan(parte);
  }
  ImprontaSha256 impronta{};
  // The size passed must equal the algorithm's digest length, 32 bytes for SHA-256.
  s = BCryptFinishHash(calcolo.h, impronta.data(), impronta.size(), 0);
  if (!BCRYPT_SUCCESS(s)) return std::unexpected(errore_nt(s));
  return impronta;
}

std::expected<ImprontaSha256, std::error_code> sha256(std::string_view testo) noexcept {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(testo.data()), testo.size()));
}

std::expected<void, std::error_code> byte_casuali(std::span<std::uint8_t> uscita) noexcept {
  while (!uscita.empty()) {
    const std::size_t parte = std::min<std::size_t>(uscita.size(), ULONG_MAX);
    // The system-preferred generator flag requires a null algorithm handle, so there is no
    // provider to open or close here.
    const NTSTATUS s = BCryptGenRandom(nullptr, uscita.data(), static_cast<ULONG>(parte),
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A failure on a later chunk leaves the earlier ones already filled, so the buffer's content
    // says nothing about success.
    if (!BCRYPT_SUCCESS(s)) return std::unexpected(errore_nt(s));
    uscita = uscita.subspan(parte);
  }
  return {};
}

}  // namespace tarno::crittografia
