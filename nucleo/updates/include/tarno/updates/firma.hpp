// minisign public keys and signatures, and their verification (Ed25519 through libsodium).
//
// A public key is "Ed", an 8-byte key id and a 32-byte Ed25519 key, in base64. A signature file
// holds four lines: an untrusted comment, the base64 of the algorithm ("Ed": the signature is over
// the file itself; "ED": over the file's BLAKE2b-512 digest), the key id and the 64-byte
// signature, then "trusted comment: " with its text, then the base64 of a second signature, by the
// same key, over the first signature followed by the trusted comment's text. A file verifies only
// when the key ids match and both signatures are valid.
//
// Threads: everything here is a pure function of its arguments; call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tarno::updates {

enum class ErroreFirma {
  Formato,        // not a minisign key or signature text
  Algoritmo,      // an algorithm other than "Ed" (key) or "Ed"/"ED" (signature)
  ChiaveDiversa,  // the signature names another key id
  NonValida,      // the signature does not match the data, or the trusted comment
  Lettura,        // the signed file cannot be read, or is larger than allowed
};

std::string_view descrizione(ErroreFirma e);

struct ChiavePubblica {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> chiave{};
};

struct Firma {
  bool pre_hash = false;  // "ED": the signature is over the BLAKE2b-512 digest of the data
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 64> firma{};
  std::string commento_fidato;  // the trusted comment's text, without its label
  std::array<std::uint8_t, 64> firma_globale{};
};

// The key as one base64 line ("RWQ..."), or the text of a public-key file (an untrusted comment
// line, then that line). Spaces and line breaks around it are ignored.
std::expected<ChiavePubblica, ErroreFirma> leggi_chiave(std::string_view testo);

// The text of a signature file. Lines end in "\n" or "\r\n"; the last one may lack its end;
// nothing but line ends may follow the fourth line.
std::expected<Firma, ErroreFirma> leggi_firma(std::string_view testo);

// `dati` signed by `chiave` with `firma` (key id, trusted comment and data).
std::expected<void, ErroreFirma> verifica(const ChiavePubblica& chiave, const Firma& firma,
                                          std::span<const std::uint8_t> dati);

// The same for a file, read once; Lettura when it cannot be read or exceeds `massimo` bytes.
// A pre-hashed signature streams the file; the other kind reads it into memory whole.
std::expected<void, ErroreFirma> verifica_file(const ChiavePubblica& chiave, const Firma& firma,
                                               const std::filesystem::path& percorso,
                                               std::uint64_t massimo);

}  // namespace tarno::updates
