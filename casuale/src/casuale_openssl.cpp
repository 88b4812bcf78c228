// The random source on systems where OpenSSL provides it.
#include <openssl/rand.h>

#include <climits>
#include <cstdlib>

#include "tarno/caratteri/esadecimale.hpp"
#include "tarno/casuale/casuale.hpp"

namespace tarno::casuale {

void byte_casuali(std::span<unsigned char> byte) {
  while (!byte.empty()) {
    const std::size_t parte = std::min<std::size_t>(byte.size(), INT_MAX);
    if (RAND_bytes(byte.data(), static_cast<int>(parte)) != 1) std::abort();  // no safe id without entropy
    byte = byte.subspan(parte);
  }
}

std::string id_casuale() {
  unsigned char casuali[caratteri::BYTE_ID];
  byte_casuali(casuali);
  return caratteri::esadecimale(casuali);
}

}  // namespace tarno::casuale
