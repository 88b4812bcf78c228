// minisign keys and signatures: signed by the minisign tool at test time, verified here.
#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

#include "aiuti.hpp"
#include "tarno/updates/firma.hpp"
#include "tarno/updates/rilascio.hpp"

namespace tarno::updates {

// Exercises key parsing, signature parsing and verification against real minisign output, then the
// reading of a version out of a trusted comment. Most tests sign some bytes through the fixture,
// edit one line of the four-line signature text with `riga` and `con_riga`, parse it with
// `leggi_firma` and pass the result to `verifica`. The key pairs and their folder are shared by
// the suite, so tests must not change them. Errors are compared by exact value, which separates a
// malformed text from a wrong key and from a signature that does not match.
void PrintTo(ErroreFirma e, std::ostream* os) { *os << descrizione(e); }

namespace {

using prova::CartellaProva;

// A view, not a copy: the string must outlive the span. A temporary such as `dati + "y"` is fine
// inside one call expression, because it lives until that expression ends.
std::span<const std::uint8_t> byte(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Line `n`, counted from 0, without its line end. For "a\nb\n" and n = 1 the loop moves `inizio`
// to 2, the next line end is at 3, and one character, "b", is returned. The line must exist: a
// failed `find` gives npos, and npos + 1 wraps to 0, the start of the text.
std::string riga(const std::string& testo, int n) {
  std::size_t inizio = 0;
  for (int i = 0; i < n; ++i) inizio = testo.find('\n', inizio) + 1;
  return testo.substr(inizio, testo.find('\n', inizio) - inizio);
}

// Builds exactly four lines, each closed by a line end, so the edited text keeps the shape of a
// signature file and only line `n` differs.
std::string con_riga(const std::string& testo, int n, const std::string& nuova) {
  std::string uscita;
  for (int i = 0; i < 4; ++i) uscita += (i == n ? nuova : riga(testo, i)) + "\n";
  return uscita;
}

class Firme : public ::testing::Test {
 protected:
  // Runs once for the suite, since each key pair takes a run of the tool. The folder comes first
  // because the key files are written into it.
  static void SetUpTestSuite() {
    cartella_ = new CartellaProva;
    prima_ = new prova::CoppiaChiavi(prova::crea_chiavi(cartella_->percorso(), "prima"));
    seconda_ = new prova::CoppiaChiavi(prova::crea_chiavi(cartella_->percorso(), "seconda"));
  }
  // Reverse order of creation: the pairs refer to files in the folder, so the folder goes last.
  static void TearDownTestSuite() {
    delete prima_;
    delete seconda_;
    delete cartella_;
  }
  // Writes `contenuto` to a file and returns minisign's signature of it.
  static std::string firma(const std::string& nome, const std::string& contenuto,
                           const prova::CoppiaChiavi& chiavi, bool legacy,
                           const std::string& commento = {}) {
    // The file stays in the shared folder under `nome`, where tests that call `verifica_file` find
    // it again. Reusing a name overwrites the earlier content.
    const auto file = *cartella_ / nome;
    prova::scrivi_file(file, contenuto);
    return prova::firma_con_minisign(file, chiavi, legacy, commento);
  }
  // Dereferences without a check, so it is only for pairs whose key line parses; malformed keys go
  // straight to `leggi_chiave`.
  static ChiavePubblica chiave(const prova::CoppiaChiavi& c) { return *leggi_chiave(c.riga); }

  static inline CartellaProva* cartella_ = nullptr;
  static inline prova::CoppiaChiavi* prima_ = nullptr;
  static inline prova::CoppiaChiavi* seconda_ = nullptr;
};

TEST_F(Firme, EntrambiGliAlgoritmiVerificano) {
  // The explicit length keeps the zero byte inside the data; without it the string would end after
  // the nine letters of "pacchetto". The 22 bytes are 21 characters plus the literal's own
  // terminating zero.
  const std::string dati("pacchetto\0\1\2 di prova", 22);
  for (const bool legacy : {false, true}) {
    const auto testo = firma(legacy ? "l" : "h", dati, *prima_, legacy, "versione 1.2.0");
    const auto f = leggi_firma(testo);
    ASSERT_TRUE(f);
    // minisign's default signs a hash of the file, its legacy mode the file's bytes themselves;
    // the parsed flag has to tell them apart for `verifica` to pick the right input.
    EXPECT_EQ(f->pre_hash, !legacy);
    EXPECT_EQ(f->commento_fidato, "versione 1.2.0");
    EXPECT_TRUE(verifica(chiave(*prima_), *f, byte(dati))) << legacy;
    EXPECT_TRUE(verifica_file(chiave(*prima_), *f, *cartella_ / (legacy ? "l" : "h"), 1 << 20));
  }
}

TEST_F(Firme, ChiaveDaFileODaRiga) {
  const auto da_file = leggi_chiave(prova::leggi_file(prima_->pubblica));
  // Blanks and a line end around the key are accepted, as a pasted line may carry them;
  // `ChiaviMalformate` shows that a blank inside it is not.
  const auto da_riga = leggi_chiave("  " + prima_->riga + "\n");
  ASSERT_TRUE(da_file);
  ASSERT_TRUE(da_riga);
  EXPECT_EQ(da_file->chiave, da_riga->chiave);
  EXPECT_EQ(da_file->id, da_riga->id);
}

TEST_F(Firme, UnByteCambiatoNonVerifica) {
  const std::string dati(100000, 'x');
  for (const bool legacy : {false, true}) {
    const auto f = leggi_firma(firma("b", dati, *prima_, legacy));
    ASSERT_TRUE(f);
    // First, middle and last byte: 0, 50000 and 99999. A check that skipped either end of the data
    // would pass the altered text.
    for (const std::size_t dove : {std::size_t{0}, dati.size() / 2, dati.size() - 1}) {
      std::string alterati = dati;
      // Flips the lowest bit, turning 'x' (0x78) into 'y' (0x79), so the length stays the same.
      alterati[dove] ^= 1;
      EXPECT_EQ(verifica(chiave(*prima_), *f, byte(alterati)).error(), ErroreFirma::NonValida);
    }
    EXPECT_EQ(verifica(chiave(*prima_), *f, byte(dati + "y")).error(), ErroreFirma::NonValida);
    EXPECT_EQ(verifica(chiave(*prima_), *f, byte(dati.substr(1))).error(), ErroreFirma::NonValida);
  }
}

TEST_F(Firme, FirmataDaUnAltraChiave) {
  const auto f = leggi_firma(firma("a", "dati", *seconda_, false));
  ASSERT_TRUE(f);
  // The key id in the signature differs from that of `prima_`, which gives its own error rather
  // than `NonValida`.
  EXPECT_EQ(verifica(chiave(*prima_), *f, byte("dati")).error(), ErroreFirma::ChiaveDiversa);
}

TEST_F(Firme, UnAltraChiaveConLoStessoIdNonBasta) {
  // The key id is only a name: a signature by another key that claims ours is still refused.
  for (const bool legacy : {false, true}) {
    const auto testo = firma("i", "dati", *seconda_, legacy);
    // The decoded line is 2 bytes of algorithm, 8 of key id and 64 of signature: 74 in all.
    std::vector<unsigned char> grezzo(74);
    std::size_t n = 0;
    const auto linea = riga(testo, 1);
    ASSERT_EQ(sodium_base642bin(grezzo.data(), grezzo.size(), linea.data(), linea.size(), nullptr,
                                &n, nullptr, sodium_base64_VARIANT_ORIGINAL), 0);
    const auto nostra = chiave(*prima_);
    // Overwrites only the id, after the 2 algorithm bytes. The id comparison now succeeds and the
    // refusal has to come from the signature itself.
    std::copy(nostra.id.begin(), nostra.id.end(), grezzo.begin() + 2);
    // Room for the terminating zero that libsodium writes: 74 bytes make 25 groups of 4
    // characters, so 101 with the zero. The `resize` below cuts back to 100.
    std::string ricodificata(sodium_base64_ENCODED_LEN(74, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(ricodificata.data(), ricodificata.size(), grezzo.data(), grezzo.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    ricodificata.resize(ricodificata.find('\0'));
    const auto f = leggi_firma(con_riga(testo, 1, ricodificata));
    ASSERT_TRUE(f);
    EXPECT_EQ(verifica(nostra, *f, byte("dati")).error(), ErroreFirma::NonValida);
  }
}

TEST_F(Firme, CommentoFidatoModificato) {
  for (const bool legacy : {false, true}) {
    const auto testo = firma("c", "dati", *prima_, legacy, "versione 1.2.0");
    // The second text differs only by a trailing space, so the parser has to keep it; trimming
    // would make the altered comment verify. The third is an empty comment, which still parses.
    for (const char* altro : {"trusted comment: versione 9.9.9", "trusted comment: versione 1.2.0 ",
                              "trusted comment: "}) {
      const auto f = leggi_firma(con_riga(testo, 2, altro));
      ASSERT_TRUE(f);
      EXPECT_EQ(verifica(chiave(*prima_), *f, byte("dati")).error(), ErroreFirma::NonValida) << altro;
    }
    // The untrusted comment is what its name says.
    const auto f = leggi_firma(con_riga(testo, 0, "untrusted comment: altro"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(verifica(chiave(*prima_), *f, byte("dati")));
  }
}

TEST_F(Firme, FirmaGlobaleDiUnAltroFile) {
  // The trusted comment cannot be moved, with its signature, onto another file's signature.
  const auto a = firma("g1", "primo", *prima_, false, "commento");
  const auto b = firma("g2", "secondo", *prima_, false, "commento");
  // Both files carry the same comment, so the fourth line is the only mismatch: it signs the
  // comment together with the signature of "secondo", not that of "primo".
  const auto f = leggi_firma(con_riga(a, 3, riga(b, 3)));
  ASSERT_TRUE(f);
  EXPECT_EQ(verifica(chiave(*prima_), *f, byte("primo")).error(), ErroreFirma::NonValida);
}

TEST_F(Firme, FineRigaWindowsAccettata) {
  const auto testo = firma("w", "dati", *prima_, false);
  std::string crlf;
  for (int i = 0; i < 4; ++i) crlf += riga(testo, i) + "\r\n";
  const auto f = leggi_firma(crlf);
  ASSERT_TRUE(f);
  // Parsing alone would not be enough: a carriage return left in the trusted comment would change
  // the bytes covered by the fourth line.
  EXPECT_TRUE(verifica(chiave(*prima_), *f, byte("dati")));
}

TEST_F(Firme, TestiMalformati) {
  const auto testo = firma("m", "dati", *prima_, false);
  const auto r = [&](int n) { return riga(testo, n); };
  struct Caso {
    std::string testo;
    ErroreFirma atteso;
  };
  // Changes the second algorithm byte and encodes again. The length stays 74 and the base64 stays
  // valid, so the algorithm is the only thing left to refuse.
  const std::string algoritmo_ignoto = [&] {
    std::vector<unsigned char> g(74);
    std::size_t n = 0;
    const auto l = r(1);
    sodium_base642bin(g.data(), g.size(), l.data(), l.size(), nullptr, &n, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    g[1] = 'X';
    std::string s(sodium_base64_ENCODED_LEN(74, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(s.data(), s.size(), g.data(), g.size(), sodium_base64_VARIANT_ORIGINAL);
    s.resize(s.find('\0'));
    return s;
  }();
  const Caso casi[] = {
      {"", ErroreFirma::Formato},
      {r(0) + "\n" + r(1) + "\n" + r(2) + "\n", ErroreFirma::Formato},
      {testo + "altro\n", ErroreFirma::Formato},
      {r(1) + "\n" + r(0) + "\n" + r(2) + "\n" + r(3) + "\n", ErroreFirma::Formato},
      {con_riga(testo, 0, "comment: x"), ErroreFirma::Formato},
      {con_riga(testo, 2, "comment: x"), ErroreFirma::Formato},
      {con_riga(testo, 1, r(1).substr(0, r(1).size() - 4)), ErroreFirma::Formato},
      {con_riga(testo, 1, r(1) + "AAAA"), ErroreFirma::Formato},
      {con_riga(testo, 1, " " + r(1)), ErroreFirma::Formato},
      {con_riga(testo, 3, r(3).substr(4)), ErroreFirma::Formato},
      {con_riga(testo, 3, "!" + r(3).substr(1)), ErroreFirma::Formato},
      {con_riga(testo, 1, r(3)), ErroreFirma::Formato},  // 64 bytes where 74 belong
      {con_riga(testo, 1, algoritmo_ignoto), ErroreFirma::Algoritmo},
  };
  for (const auto& c : casi) {
    const auto f = leggi_firma(c.testo);
    ASSERT_FALSE(f) << c.testo;
    EXPECT_EQ(f.error(), c.atteso) << c.testo;
  }
  EXPECT_TRUE(leggi_firma(testo.substr(0, testo.size() - 1)));  // no final line end
}

TEST_F(Firme, ChiaviMalformate) {
  const auto& k = prima_->riga;
  EXPECT_EQ(leggi_chiave("chiave pubblica minisign da fornire al rilascio").error(), ErroreFirma::Formato);
  EXPECT_EQ(leggi_chiave("").error(), ErroreFirma::Formato);
  // A key is 42 bytes, 56 characters without padding. One group less gives 39 bytes, and "AAAA"
  // added gives 45; both decode, so the length check must refuse them.
  EXPECT_EQ(leggi_chiave(k.substr(0, k.size() - 4)).error(), ErroreFirma::Formato);
  EXPECT_EQ(leggi_chiave(k + "AAAA").error(), ErroreFirma::Formato);
  EXPECT_EQ(leggi_chiave(k.substr(0, 10) + " " + k.substr(10)).error(), ErroreFirma::Formato);
  // A signature line is no key.
  EXPECT_EQ(leggi_chiave(riga(firma("k", "x", *prima_, false), 1)).error(), ErroreFirma::Formato);
  // "Ed" is the one key algorithm: "RW" is its base64; "RU" is "ED".
  EXPECT_EQ(leggi_chiave("RU" + k.substr(2)).error(), ErroreFirma::Algoritmo);
}

TEST_F(Firme, FileOltreIlLimiteOAssente) {
  const std::string dati(5000, 'z');
  for (const bool legacy : {false, true}) {
    const auto f = leggi_firma(firma("grande", dati, *prima_, legacy));
    ASSERT_TRUE(f);
    // The limit is inclusive: a 5000-byte file passes at 5000 and fails at 4999. Too large and
    // absent share the error `Lettura`.
    EXPECT_TRUE(verifica_file(chiave(*prima_), *f, *cartella_ / "grande", 5000));
    EXPECT_EQ(verifica_file(chiave(*prima_), *f, *cartella_ / "grande", 4999).error(), ErroreFirma::Lettura);
    EXPECT_EQ(verifica_file(chiave(*prima_), *f, *cartella_ / "assente", 5000).error(), ErroreFirma::Lettura);
  }
}

TEST(CommentoDiRilascio, LaVersioneFirmata) {
  struct Caso {
    const char* commento;
    std::optional<Versione> attesa;
  };
  // Fields are separated by tabs, and exactly one must start with "version:" and hold a strict
  // version. Two such fields give nothing, even though each would be valid alone.
  for (const auto& c : {
           Caso{"file:tarno-3d-viewer-1.2.0-linux-x86_64.tar.gz\tversion:1.2.0", Versione{1, 2, 0}},
           Caso{"version:10.0.3", Versione{10, 0, 3}},
           Caso{"timestamp:1700000000\tfile:p.tar.gz\thashed", std::nullopt},  // minisign's own
           Caso{"file:p.tar.gz\tversion:1.2.0\tversion:1.3.0", std::nullopt},
           Caso{"file:p.tar.gz version:1.2.0", std::nullopt},  // one field, a file name
           Caso{"file:version:1.2.0", std::nullopt},
           Caso{"version:1.2", std::nullopt},
           Caso{"version:v1.2.0", std::nullopt},
           Caso{"version:1.2.0 ", std::nullopt},
           Caso{"", std::nullopt},
       }) {
    EXPECT_EQ(versione_firmata(c.commento), c.attesa) << c.commento;
  }
}

}  // namespace
}  // namespace tarno::updates
