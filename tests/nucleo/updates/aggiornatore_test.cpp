// The updater facility end to end at library level: the manifest and packages over real HTTPS on
// loopback, packages signed by the minisign tool, installed into a per-user install in a
// temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "banco.hpp"

namespace tarno::updates {

// Runs the updater from manifest to finished install against a local HTTPS server. A test
// publishes package bytes and a manifest as routes, builds an Aggiornatore from imp_, asks
// controlla for an offer and hands it to scarica_e_installa. Routes and settings are shared
// through the fixture and must be in place before the call that uses them. Refusals go through
// fallisce, which also compares the install before and after. PrintTo lets GoogleTest print an
// error kind as its number; it stands outside the unnamed namespace so that argument-dependent
// lookup finds it.
void PrintTo(Guasto::Tipo t, std::ostream* os) { *os << static_cast<int>(t); }

namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::file;
using Tipo = Guasto::Tipo;

class Aggiornatori : public BancoAggiornamenti {
 protected:
  void SetUp() override {
    BancoAggiornamenti::SetUp();
    // No route answers here until manifesto registers one; ControlloFallito relies on that for its
    // first 404.
    imp_.endpoint = indirizzo("/viewer-3d/scarica/latest.json");
  }

  // Publishes `contenuto` as a package at /pacchetti/<nome> and returns its signature, whose
  // trusted comment names `versione`.
  std::string pubblica(const std::string& nome, const std::string& contenuto,
                       const prova::CoppiaChiavi* chiavi = nullptr,
                       const std::string& versione = "1.2.0") {
    // The tool signs a file on disk while the server answers from memory, so both get the same
    // bytes. With `chiavi` null the fixture's own pair signs.
    prova::scrivi_file(tmp_ / nome, contenuto);
    server_->rotta("/pacchetti/" + nome, risposta(200, contenuto));
    return prova::firma_rilascio(tmp_ / nome, chiavi ? *chiavi : chiavi_, versione);
  }
  void manifesto(const std::string& versione, const std::string& url, const std::string& firma) {
    // Tests call this repeatedly and count on the newest answer replacing the one before it.
    server_->rotta("/viewer-3d/scarica/latest.json", risposta(200, testo_manifesto(versione, url, firma)));
  }
  Aggiornatore aggiornatore() const {
    // Built anew from imp_ at each call, so a test changes a setting first and asks for the
    // updater afterwards.
    auto a = Aggiornatore::crea(imp_);
    EXPECT_TRUE(a);
    return std::move(*a);
  }
  // Offered, accepted, and failed with `tipo`; the install is as it was and no download is left.
  void fallisce(Tipo tipo) {
    const auto a = aggiornatore();
    const auto offerta = a.controlla();
    // A failed ASSERT leaves this helper but not the test that called it. The offer has to exist:
    // the refusals tested here belong to the install step, not to the check.
    ASSERT_TRUE(offerta && *offerta);
    // The listing holds relative paths, not contents: it shows entries added or removed under
    // dati, not bytes changed in place.
    const auto prima = prova::elenco(tmp_ / "dati");
    const auto esito = a.scarica_e_installa(**offerta);
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().tipo, tipo) << esito.error().dettaglio;
    // read_symlink gives the link's own text, so this compares the relative target as stored and
    // also catches a switch of version that adds no path.
    EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.1.0");
    EXPECT_EQ(prova::elenco(tmp_ / "dati"), prima);
    // The existence test comes first because is_empty throws on a missing path, and a refusal
    // before the download may leave the folder uncreated.
    EXPECT_TRUE(!fs::exists(imp_.cartella_scarichi) || fs::is_empty(imp_.cartella_scarichi));
  }
};

TEST_F(Aggiornatori, ConfrontoConLaVersioneInUso) {
  // One package serves all the rows because none is installed. Its signature names 1.2.0, yet
  // 1.1.1 and 2.0.0 are offered too: the check doesn't compare the signed version, the install
  // does.
  const auto firma = pubblica("p.tar.gz", pacchetto_valido());
  struct Caso {
    const char* pubblicata;
    bool offerta;
  };
  // The leftmost difference decides: 1.0.9 has a higher last number than 1.1.0 but a lower middle
  // one, and 0.9.0 a higher middle number but a lower first one, so neither is offered. An equal
  // version isn't either.
  for (const auto& c : {Caso{"1.1.0", false}, Caso{"1.0.9", false}, Caso{"0.9.0", false},
                        Caso{"1.1.1", true}, Caso{"1.2.0", true}, Caso{"1.10.0", true}, Caso{"2.0.0", true}}) {
    manifesto(c.pubblicata, indirizzo("/pacchetti/p.tar.gz"), firma);
    const auto esito = aggiornatore().controlla();
    ASSERT_TRUE(esito) << esito.error().dettaglio;
    // Two layers: the outer result says whether the check worked, the inner optional whether there
    // is something to offer.
    EXPECT_EQ(esito->has_value(), c.offerta) << c.pubblicata;
    if (*esito) {
      EXPECT_EQ((*esito)->versione.testo(), c.pubblicata);
    }
  }
}

TEST_F(Aggiornatori, NienteVocePerQuestaPiattaformaNienteOfferta) {
  server_->rotta("/viewer-3d/scarica/latest.json",
                 risposta(200, R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://x/s.exe","signature":"s"}}})"));
  const auto esito = aggiornatore().controlla();
  // The version is newer, but the only platform listed is another one. That counts as a successful
  // check with an empty offer, not as an error.
  ASSERT_TRUE(esito);
  EXPECT_FALSE(*esito);
}

TEST_F(Aggiornatori, ControlloFallito) {
  // Builds an updater per call, so the endpoints assigned further down take effect.
  const auto controlla = [&] { return aggiornatore().controlla(); };
  EXPECT_EQ(controlla().error().tipo, Tipo::Rete);  // 404
  server_->rotta("/viewer-3d/scarica/latest.json", risposta(500, "{}"));
  EXPECT_EQ(controlla().error().tipo, Tipo::Rete);
  // Delivered with status 200 but not JSON, so the kind changes from Rete to Manifesto.
  server_->rotta("/viewer-3d/scarica/latest.json", risposta(200, "<html>"));
  EXPECT_EQ(controlla().error().tipo, Tipo::Manifesto);
  // The padding alone is as long as the cap and the JSON around it takes the body over. The text
  // is well formed, so the refusal comes from its length and not from parsing.
  server_->rotta("/viewer-3d/scarica/latest.json",
                 risposta(200, R"({"version":"1.2.0","platforms":{},"x":")" +
                                          std::string(MASSIMO_MANIFESTO, 'x') + "\"}"));
  EXPECT_EQ(controlla().error().tipo, Tipo::Rete);  // over the size cap
  // A manifest reached over http, or redirected there, is never read.
  server_->rotta("/viewer-3d/scarica/latest.json",
                 risposta(302, "", "Location: http://localhost:" + std::to_string(server_->porta()) + "/m\r\n"));
  EXPECT_EQ(controlla().error().tipo, Tipo::Rete);
  imp_.endpoint = "http://localhost:" + std::to_string(server_->porta()) + "/viewer-3d/scarica/latest.json";
  EXPECT_EQ(controlla().error().tipo, Tipo::Rete);
  // The server down.
  imp_.endpoint = "https://localhost:" + std::to_string(prova::porta_chiusa()) + "/latest.json";
  EXPECT_EQ(controlla().error().tipo, Tipo::Rete);
}

TEST_F(Aggiornatori, ImpostazioniInutilizzabili) {
  imp_.chiave = "chiave pubblica minisign da fornire al rilascio";
  EXPECT_EQ(Aggiornatore::crea(imp_).error().tipo, Tipo::Impostazioni);
  // The good key goes back in, so the second failure can only come from the version, which has two
  // numbers instead of three.
  imp_.chiave = chiavi_.riga;
  imp_.versione = "1.1";
  EXPECT_EQ(Aggiornatore::crea(imp_).error().tipo, Tipo::Impostazioni);
}

TEST_F(Aggiornatori, InstallaEPulisce) {
  // pubblica runs while the arguments are evaluated, so the package route and its signature exist
  // before the manifest that refers to them.
  manifesto("1.2.0", indirizzo("/pacchetti/p.tar.gz"), pubblica("p.tar.gz", pacchetto_valido()));
  const auto a = aggiornatore();
  const auto offerta = a.controlla();
  ASSERT_TRUE(offerta && *offerta);
  const auto esito = a.scarica_e_installa(**offerta);
  ASSERT_TRUE(esito) << esito.error().dettaglio;
  // The path returned goes through the version's own folder, not through the `corrente` link.
  EXPECT_EQ(esito->eseguibile, radice_ / "versioni/1.2.0/bin/tarno-3d-viewer");
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.2.0");
  EXPECT_TRUE(fs::is_empty(imp_.cartella_scarichi));  // the download is gone
}

TEST_F(Aggiornatori, UnByteCambiato) {
  auto contenuto = pacchetto_valido();
  const auto firma = pubblica("buono.tar.gz", contenuto);
  // Flips one bit of the middle byte, for example 0x41 to 0x61: the length stays the same and the
  // content is certain to differ from what was signed.
  contenuto[contenuto.size() / 2] ^= 0x20;
  server_->rotta("/pacchetti/p.tar.gz", risposta(200, contenuto));
  manifesto("1.2.0", indirizzo("/pacchetti/p.tar.gz"), firma);
  fallisce(Tipo::Firma);
}

TEST_F(Aggiornatori, FirmatoDaUnAltraChiave) {
  // A second pair under another name, so the fixture's files aren't overwritten. The signature is
  // well formed and matches the package; only the key is not the configured one.
  const auto altre = prova::crea_chiavi(tmp_.percorso(), "altre");
  manifesto("1.2.0", indirizzo("/pacchetti/p.tar.gz"), pubblica("p.tar.gz", pacchetto_valido(), &altre));
  fallisce(Tipo::Firma);
}

TEST_F(Aggiornatori, CommentoFidatoModificato) {
  auto firma = pubblica("p.tar.gz", pacchetto_valido());
  // The newline in the search text keeps it from matching inside "untrusted comment: " on the
  // first line. The 18 is that newline plus the 17 characters of "trusted comment: ", so `dove` is
  // where the comment's text begins.
  const auto dove = firma.find("\ntrusted comment: ") + 18;
  // The package and its own signature stay intact. What breaks is minisign's second signature,
  // which covers the trusted comment.
  firma.insert(dove, "1.2.0 ");
  manifesto("1.2.0", indirizzo("/pacchetti/p.tar.gz"), firma);
  fallisce(Tipo::Firma);
}

TEST_F(Aggiornatori, FirmaIlleggibile) {
  // The signature returned is dropped on purpose; the route is needed so that the failure isn't a
  // 404. fallisce still expects an offer, so an unreadable signature is refused at install and not
  // during the check.
  pubblica("p.tar.gz", pacchetto_valido());
  manifesto("1.2.0", indirizzo("/pacchetti/p.tar.gz"), "non una firma");
  fallisce(Tipo::Firma);
}

TEST_F(Aggiornatori, PacchettoInHttpMaiScaricato) {
  const auto firma = pubblica("p.tar.gz", pacchetto_valido());
  manifesto("1.2.0", "http://localhost:" + std::to_string(server_->porta()) + "/pacchetti/p.tar.gz", firma);
  fallisce(Tipo::Rete);
  server_->rotta("/rinvio", risposta(302, "", "Location: http://localhost:" +
                                                          std::to_string(server_->porta()) + "/pacchetti/p.tar.gz\r\n"));
  // This time the manifest's address is https and the step down to http comes from the server's
  // redirect.
  manifesto("1.2.0", indirizzo("/rinvio"), firma);
  fallisce(Tipo::Rete);
  for (const auto& r : server_->richieste()) EXPECT_NE(r.percorso, "/pacchetti/p.tar.gz");
}

TEST_F(Aggiornatori, PacchettoTroppoGrande) {
  // The body is 1001 bytes, one over the limit, and properly signed: size is the reason for the
  // refusal, reported as Rete.
  imp_.limiti_pacchetto.massimo_corpo = 1000;
  manifesto("1.2.0", indirizzo("/pacchetti/p.tar.gz"), pubblica("p.tar.gz", std::string(1001, 'x')));
  fallisce(Tipo::Rete);
}

TEST_F(Aggiornatori, ArchivioFirmatoMaOstile) {
  // Signed with the right key, the archive is still unpacked under the same rules.
  for (const auto& voci : std::vector<std::vector<prova::VoceProva>>{
           {file(prova::rilascio("bin/tarno-3d-viewer"), "n", 0755), file("../../../fuori", "x")},
           {file(prova::rilascio("bin/tarno-3d-viewer"), "n", 0755), file((tmp_ / "assoluto").string(), "x")},
       }) {
    prova::crea_archivio(tmp_ / "ostile.tar.gz", voci);
    manifesto("1.2.0", indirizzo("/pacchetti/o.tar.gz"), pubblica("o.tar.gz", prova::leggi_file(tmp_ / "ostile.tar.gz")));
    // Pacchetto rather than Firma shows that the signature was accepted and the unpacking refused
    // the entry.
    fallisce(Tipo::Pacchetto);
  }
  // fallisce lists only what is under dati, so files that escaped to the temporary folder itself
  // need their own check.
  EXPECT_FALSE(fs::exists(tmp_ / "fuori"));
  EXPECT_FALSE(fs::exists(tmp_ / "assoluto"));
}

TEST_F(Aggiornatori, UnPacchettoFirmatoValeSoloPerLaVersioneCheNomina) {
  // The maker's signed 1.2.0 offered as a later version, a package signed for the offered version
  // whose contents are another version's, a signature naming no version: none is installed.
  struct Caso {
    const char* offerta;
    const char* firmata;     // the version the trusted comment names; "" for minisign's own comment
    const char* contenuta;   // the version of the archive's top folder
    Tipo tipo;
  };
  // Row one replays a genuine 1.2.0 as 9.9.9. In row two the contents fit the offer but the signed
  // version doesn't. In row three the signature fits and the archive's folder doesn't, hence
  // Pacchetto. The last two name no version, or "1.2", which doesn't pass for 1.2.0.
  for (const auto& c : {Caso{"9.9.9", "1.2.0", "1.2.0", Tipo::Firma},
                        Caso{"1.3.0", "1.2.0", "1.3.0", Tipo::Firma},
                        Caso{"1.3.0", "1.3.0", "1.2.0", Tipo::Pacchetto},
                        Caso{"1.2.0", "", "1.2.0", Tipo::Firma},
                        Caso{"1.2.0", "1.2", "1.2.0", Tipo::Firma}}) {
    SCOPED_TRACE(std::string(c.offerta) + " " + c.firmata + " " + c.contenuta);
    const auto contenuto = pacchetto_valido(c.contenuta);
    prova::scrivi_file(tmp_ / "p.tar.gz", contenuto);
    server_->rotta("/pacchetti/p.tar.gz", risposta(200, contenuto));
    // An empty `firmata` leads to a call without a trusted comment, so the tool writes its default
    // one.
    const auto firma = *c.firmata ? prova::firma_rilascio(tmp_ / "p.tar.gz", chiavi_, c.firmata)
                                  : prova::firma_con_minisign(tmp_ / "p.tar.gz", chiavi_);
    manifesto(c.offerta, indirizzo("/pacchetti/p.tar.gz"), firma);
    // Each refusal leaves 1.1.0 in use, so the next row starts from the same state.
    fallisce(c.tipo);
  }
  // The versions in between are still offered and installed.
  manifesto("1.2.0", indirizzo("/pacchetti/p.tar.gz"), pubblica("p.tar.gz", pacchetto_valido()));
  const auto a = aggiornatore();
  const auto offerta = a.controlla();
  ASSERT_TRUE(offerta && *offerta);
  ASSERT_TRUE(a.scarica_e_installa(**offerta));
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.2.0");
}

TEST_F(Aggiornatori, MaiUnaVersioneNonPiuRecenteDiQuellaInUso) {
  // Whatever hands the updater an offer, one not newer than the running version is refused
  // before anything is downloaded, even when signed for that version.
  for (const char* v : {"1.1.0", "1.0.0"}) {
    const auto firma = pubblica("p.tar.gz", pacchetto_valido(v), nullptr, v);
    const auto prima = prova::elenco(tmp_ / "dati");
    // The offer is built by hand because controlla would give none for these versions; the install
    // step has to compare versions by itself.
    const auto esito = aggiornatore().scarica_e_installa(
        Offerta{*leggi_versione(v), Pacchetto{indirizzo("/pacchetti/p.tar.gz"), firma}});
    ASSERT_FALSE(esito) << v;
    EXPECT_EQ(prova::elenco(tmp_ / "dati"), prima);
  }
  // The package was published under an https address that would have answered, so its absence from
  // the requests shows the refusal came before the download.
  for (const auto& r : server_->richieste()) EXPECT_NE(r.percorso, "/pacchetti/p.tar.gz");
}

TEST_F(Aggiornatori, DopoUnaRiparazioneMentreGira) {
  // `installa` run again while the shell runs replaced the running executable: the system names
  // it "<path> (deleted)". The install is still found from its layout.
  imp_.eseguibile = radice_ / "versioni/1.1.0/bin/tarno-3d-viewer (deleted)";
  manifesto("1.2.0", indirizzo("/pacchetti/p.tar.gz"), pubblica("p.tar.gz", pacchetto_valido()));
  const auto a = aggiornatore();
  const auto offerta = a.controlla();
  ASSERT_TRUE(offerta && *offerta);
  const auto esito = a.scarica_e_installa(**offerta);
  ASSERT_TRUE(esito) << esito.error().dettaglio;
  // The " (deleted)" ending must not carry over into the new executable's path.
  EXPECT_EQ(esito->eseguibile, radice_ / "versioni/1.2.0/bin/tarno-3d-viewer");
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.2.0");
}

TEST_F(Aggiornatori, FuoriDaUnInstallazioneNienteScaricato) {
  manifesto("1.2.0", indirizzo("/pacchetti/p.tar.gz"), pubblica("p.tar.gz", pacchetto_valido()));
  // This path has no versioni/<version>/bin part, so no install can be worked out from it.
  imp_.eseguibile = tmp_ / "build/prova/shell/tarno-3d-viewer";
  fallisce(Tipo::NonInstallato);
  // The other case: no executable path is known at all. In both, the check still makes its offer
  // and only the install is refused.
  imp_.eseguibile.reset();
  fallisce(Tipo::NonInstallato);
  for (const auto& r : server_->richieste()) EXPECT_NE(r.percorso, "/pacchetti/p.tar.gz");
}

}  // namespace
}  // namespace tarno::updates
