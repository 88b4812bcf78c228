// Random bytes from the system's cryptographic source, and the shell's one-time ids made of them:
// caratteri::BYTE_ID random bytes as lower-case hexadecimal (caratteri::id_valido holds for every
// one). Any thread, no shared state of ours. Without entropy there is no safe id: the process
// aborts rather than hand out a guessable one.
#pragma once

#include <span>
#include <string>

namespace tarno::casuale {

// Fills `byte` from the system's cryptographic random source.
void byte_casuali(std::span<unsigned char> byte);

// A new one-time id: 2 × caratteri::BYTE_ID lower-case hex digits.
std::string id_casuale();

}  // namespace tarno::casuale
