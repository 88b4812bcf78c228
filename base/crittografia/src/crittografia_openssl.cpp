// Linux: OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "tarno/crittografia/crittografia.hpp"

namespace tarno::crittografia {

std::expected<ImprontaSha256, std::error_code> sha256(std::span<const std::uint8_t> byte) noexcept {
  ImprontaSha256 impronta{};
  unsigned int lunghezza = 0;
  // EVP_Digest does init, update and final in one call and returns 1 on success. The length check
  // confirms that all 32 bytes were written; either failure is reported as not_enough_memory.
  if (EVP_Digest(byte.data(), byte.size(), impronta.data(), &lunghezza, EVP_sha256(), nullptr) != 1 ||
      lunghezza != impronta.size()) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  return impronta;
}

std::expected<ImprontaSha256, std::error_code> sha256(std::string_view testo) noexcept {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(testo.data()), testo.size()));
}

std::expected<void, std::error_code> byte_casuali(std::span<std::uint8_t> uscita) noexcept {
  while (!uscita.empty()) {
    // RAND_bytes takes an int count, so 3 GiB is drawn as 2147483647 bytes and then 1073741825.
    const std::size_t parte = std::min<std::size_t>(uscita.size(), INT_MAX);
    // Failure can be 0 or -1, hence the comparison with 1.
    if (RAND_bytes(uscita.data(), static_cast<int>(parte)) != 1) {
      return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    uscita = uscita.subspan(parte);
  }
  return {};
}

}  // namespace tarno::crittografia
