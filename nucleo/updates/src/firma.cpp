/*
 * Parses text public keys and four-line signatures, and checks data or a file against them with
 * libsodium. leggi_chiave and leggi_firma turn text into fixed-size fields. verifica and
 * verifica_file then pass the data, or its BLAKE2b digest when the signature is marked pre-hashed,
 * to verifica_messaggio, where both signatures are checked. Failures come back as ErroreFirma
 * values, and the hashing and checking paths go through pronta first.
 */
#include "tarno/updates/firma.hpp"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace tarno::updates {
namespace {

constexpr std::string_view ETICHETTA_NON_FIDATO = "untrusted comment: ";
constexpr std::string_view ETICHETTA_FIDATO = "trusted comment: ";
// Files are read in pieces of 1 MiB, so checking a pre-hashed signature takes one buffer of this
// size however long the file is.
constexpr std::size_t BLOCCO_LETTURA = 1 << 20;

// Exactly `N` bytes from padded standard base64, with nothing left over.
template <std::size_t N>
bool da_base64(std::string_view testo, std::array<std::uint8_t, N>& uscita) {
  if (testo.empty()) return false;
  std::size_t letti = 0;
  const char* fine = nullptr;
  if (sodium_base642bin(uscita.data(), uscita.size(), testo.data(), testo.size(), nullptr, &letti,
                        &fine, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // Too much data already fails in the decoder, whose output is capped at N bytes; too little is
  // caught by `letti`. Because `fine` is passed, libsodium stops at the first foreign character
  // instead of failing, so the end must be compared too. For N = 42 the text is exactly 56
  // characters.
  return letti == N && fine == testo.data() + testo.size();
}

std::string_view senza_spazi(std::string_view s) {
  const auto spazio = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && spazio(s.front())) s.remove_prefix(1);
  while (!s.empty() && spazio(s.back())) s.remove_suffix(1);
  return s;
}

// The next line of `testo` without its "\n" or "\r\n"; `testo` moves past it.
std::string_view prossima_riga(std::string_view& testo) {
  // Without a newline the whole rest is the line and `testo` becomes empty; further calls then
  // give empty lines, which leggi_firma refuses by their missing labels or empty base64.
  const auto a_capo = testo.find('\n');
  std::string_view riga = testo.substr(0, a_capo);
  testo.remove_prefix(a_capo == std::string_view::npos ? testo.size() : a_capo + 1);
  if (riga.ends_with('\r')) riga.remove_suffix(1);
  return riga;
}

// sodium_init returns 0 the first time and 1 when it was already done; only a negative value is a
// failure.
bool pronta() { return sodium_init() >= 0; }

// The first signature and the global one; the data's digest or the data itself goes in `messaggio`.
std::expected<void, ErroreFirma> verifica_messaggio(const ChiavePubblica& chiave, const Firma& firma,
                                                    std::span<const std::uint8_t> messaggio) {
  if (!pronta()) return std::unexpected(ErroreFirma::NonValida);
  // The id tells a signature made with another key from damaged data; it proves nothing by itself,
  // the two checks below do.
  if (firma.id != chiave.id) return std::unexpected(ErroreFirma::ChiaveDiversa);
  // The global signature covers the bytes of the first signature followed by the trusted comment,
  // so the comment can be neither altered nor moved to another signature. The order of the two
  // parts must stay as it is.
  std::vector<std::uint8_t> globale(firma.firma.begin(), firma.firma.end());
  globale.insert(globale.end(), firma.commento_fidato.begin(), firma.commento_fidato.end());
  if (crypto_sign_verify_detached(firma.firma_globale.data(), globale.data(), globale.size(),
                                  chiave.chiave.data()) != 0)
    return std::unexpected(ErroreFirma::NonValida);
  if (crypto_sign_verify_detached(firma.firma.data(), messaggio.data(), messaggio.size(),
                                  chiave.chiave.data()) != 0)
    return std::unexpected(ErroreFirma::NonValida);
  return {};
}

}  // namespace

std::string_view descrizione(ErroreFirma e) {
  switch (e) {
    case ErroreFirma::Formato: return "formato della chiave o della firma non valido";
    case ErroreFirma::Algoritmo: return "algoritmo di firma non ammesso";
    case ErroreFirma::ChiaveDiversa: return "firmato da un'altra chiave";
    case ErroreFirma::NonValida: return "firma non valida";
    case ErroreFirma::Lettura: return "file firmato non leggibile";
  }
  return "errore di firma";
}

// Takes the bare base64 key or the key with its comment line above it; surrounding blanks are
// dropped in both cases.
std::expected<ChiavePubblica, ErroreFirma> leggi_chiave(std::string_view testo) {
  testo = senza_spazi(testo);
  if (testo.starts_with(ETICHETTA_NON_FIDATO)) {
    prossima_riga(testo);
    testo = senza_spazi(testo);
  }
  std::array<std::uint8_t, 42> grezzo{};
  if (!da_base64(testo, grezzo)) return std::unexpected(ErroreFirma::Formato);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key, hence the offsets 2 and 10
  // below.
  if (grezzo[0] != 'E' || grezzo[1] != 'd') return std::unexpected(ErroreFirma::Algoritmo);
  ChiavePubblica k;
  std::copy_n(grezzo.begin() + 2, k.id.size(), k.id.begin());
  std::copy_n(grezzo.begin() + 10, k.chiave.size(), k.chiave.begin());
  return k;
}

std::expected<Firma, ErroreFirma> leggi_firma(std::string_view testo) {
  const auto non_fidato = prossima_riga(testo);
  const auto firma = prossima_riga(testo);
  const auto fidato = prossima_riga(testo);
  const auto globale = prossima_riga(testo);
  // The four lines must come in this order, and only line breaks may follow the last one.
  if (!non_fidato.starts_with(ETICHETTA_NON_FIDATO) || !fidato.starts_with(ETICHETTA_FIDATO) ||
      testo.find_first_not_of("\r\n") != std::string_view::npos)
    return std::unexpected(ErroreFirma::Formato);
  std::array<std::uint8_t, 74> grezzo{};
  Firma f;
  if (!da_base64(firma, grezzo) || !da_base64(globale, f.firma_globale))
    return std::unexpected(ErroreFirma::Formato);
  // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. "Ed" signs the data itself
  // and "ED" its digest, while a key is marked "Ed" for both.
  if (grezzo[0] != 'E' || (grezzo[1] != 'd' && grezzo[1] != 'D'))
    return std::unexpected(ErroreFirma::Algoritmo);
  f.pre_hash = grezzo[1] == 'D';
  std::copy_n(grezzo.begin() + 2, f.id.size(), f.id.begin());
  std::copy_n(grezzo.begin() + 10, f.firma.size(), f.firma.begin());
  // Kept without its label, because the global signature is computed over the text after it;
  // adding or trimming anything here would make the check fail.
  f.commento_fidato = std::string(fidato.substr(ETICHETTA_FIDATO.size()));
  return f;
}

std::expected<void, ErroreFirma> verifica(const ChiavePubblica& chiave, const Firma& firma,
                                          std::span<const std::uint8_t> dati) {
  if (!firma.pre_hash) return verifica_messaggio(chiave, firma, dati);
  if (!pronta()) return std::unexpected(ErroreFirma::NonValida);
  // The digest has the longest size, 64 bytes, as in verifica_file; the two must agree, since the
  // length is itself an input of BLAKE2b.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> impronta{};
  crypto_generichash(impronta.data(), impronta.size(), dati.data(), dati.size(), nullptr, 0);
  return verifica_messaggio(chiave, firma, impronta);
}

// Feeds the file to the digest piece by piece, or gathers it in memory when the signature is over
// the data itself; in that case `massimo` also bounds the memory used.
std::expected<void, ErroreFirma> verifica_file(const ChiavePubblica& chiave, const Firma& firma,
                                               const std::filesystem::path& percorso,
                                               std::uint64_t massimo) {
  if (!pronta()) return std::unexpected(ErroreFirma::NonValida);
  std::ifstream in(percorso, std::ios::binary);
  if (!in) return std::unexpected(ErroreFirma::Lettura);
  std::vector<std::uint8_t> tutto;  // the data itself, for a signature that is not pre-hashed
  crypto_generichash_state stato;
  crypto_generichash_init(&stato, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> blocco(BLOCCO_LETTURA);
  std::uint64_t letti = 0;
  while (in) {
    in.read(blocco.data(), static_cast<std::streamsize>(blocco.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    // The last, short read sets the stream's fail state but still delivers its bytes, so gcount
    // decides whether there is something to handle, not the stream's state.
    if (n == 0) break;
    letti += n;
    // The limit counts the bytes really read, so it also holds for a file that grows meanwhile. A
    // file of exactly `massimo` bytes passes.
    if (letti > massimo) return std::unexpected(ErroreFirma::Lettura);
    const auto* byte = reinterpret_cast<const std::uint8_t*>(blocco.data());
    if (firma.pre_hash)
      crypto_generichash_update(&stato, byte, n);
    else
      tutto.insert(tutto.end(), byte, byte + n);
  }
  // Reaching the end also sets failbit, so only badbit tells a real read error from a normal end.
  if (in.bad()) return std::unexpected(ErroreFirma::Lettura);
  if (!firma.pre_hash) return verifica_messaggio(chiave, firma, tutto);
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> impronta{};
  crypto_generichash_final(&stato, impronta.data(), impronta.size());
  return verifica_messaggio(chiave, firma, impronta);
}

}  // namespace tarno::updates
