/*
 * Ends the process when the system generator fails, so id_casuale has no error path and can
 * hex-encode its 16 stack bytes directly.
 */
#include "tarno/casuale/casuale.hpp"

#include <cstdlib>

#include "tarno/caratteri/esadecimale.hpp"
#include "tarno/crittografia/crittografia.hpp"

namespace tarno::casuale {

void byte_casuali(std::span<unsigned char> byte) {
  if (!crittografia::byte_casuali(byte)) std::abort();  // no safe id without entropy
}

std::string id_casuale() {
  unsigned char casuali[caratteri::BYTE_ID];
  byte_casuali(casuali);
  return caratteri::esadecimale(casuali);
}

}  // namespace tarno::casuale
