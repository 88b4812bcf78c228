// The health check against real HTTPS servers on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "server_prova.hpp"
#include "tarno/connessione/connessione.hpp"
#include "tarno/impostazioni.hpp"

namespace tarno::connessione {

// Readable failures: gtest finds this through argument-dependent lookup.
void PrintTo(Guasto g, std::ostream* os) { *os << descrizione(g); }

namespace {

using prova::Risposta;
using prova::ServerProva;
using Modo = Risposta::Modo;
using namespace std::chrono_literals;

// 15 bytes long; the body-limit cases in the table below count on that length.
constexpr auto SANO = R"({"status":"ok"})";

// The result as the tests state it: no value for a healthy answer, else the expected failure.
std::optional<Guasto> esito(const std::expected<void, Guasto>& e) {
  // Success maps to an empty optional, so healthy and failing outcomes compare with a single
  // EXPECT_EQ.
  if (e) return std::nullopt;
  return e.error();
}

// `intestazioni` holds raw header lines, each with its own closing CRLF, as rinvio() builds them.
Risposta risposta(int stato, std::string corpo, std::string intestazioni = {}) {
  Risposta r;
  r.stato = stato;
  r.corpo = std::move(corpo);
  r.intestazioni = std::move(intestazioni);
  return r;
}

// The body is not JSON, so a check that judged the redirect's own answer instead of following it
// could not come out healthy.
Risposta rinvio(int stato, const std::string& verso) {
  return risposta(stato, "altrove", "Location: " + verso + "\r\n");
}

// A healthy top-level object with a member nested so that the document is `livelli` deep.
std::string annidato(int livelli) {
  // The outer object is the first level, so the arrays supply livelli - 1 more: annidato(128)
  // opens 127 brackets. Needs at least 2, since with 1 the member "x" would have no value and the
  // document would not be JSON.
  return R"({"status":"ok","x":)" + std::string(livelli - 1, '[') + std::string(livelli - 1, ']') +
         "}";
}

// Gives each test its own folder, certificate and running HTTPS server, with options that trust
// that certificate for "localhost" only. Tests set routes on the server, then call the health
// check through controlla(), or directly when they need another host, server or set of options.
class Connessione : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modello = (std::filesystem::path(::testing::TempDir()) / "connessione-XXXXXX");
    // mkdtemp replaces the X's in place, so the string must be writable and is copied to cartella_
    // only afterwards.
    ASSERT_NE(::mkdtemp(modello.data()), nullptr);
    cartella_ = modello;
    fidato_ = prova::crea_certificato("DNS:localhost,IP:127.0.0.1");
    prova::scrivi(cartella_ / "fidato.pem", fidato_.pem);
    opzioni_ = {(cartella_ / "fidato.pem").string(), "localhost"};
    server_ = std::make_unique<ServerProva>(fidato_);
  }
  void TearDown() override {
    // gtest runs this even when the ASSERT in SetUp has failed; the pointer is then still null and
    // reset() does nothing.
    server_.reset();
    std::filesystem::remove_all(cartella_);
  }

  // `percorso` must start with a slash, as it follows the port directly.
  static std::string indirizzo(const ServerProva& s, const std::string& percorso,
                               const std::string& host = "localhost") {
    return "https://" + host + ":" + std::to_string(s.porta()) + percorso;
  }
  std::optional<Guasto> controlla(const std::string& percorso) {
    return esito(controlla_salute(indirizzo(*server_, percorso), opzioni_));
  }

  std::filesystem::path cartella_;
  prova::Certificato fidato_;
  Opzioni opzioni_;
  std::unique_ptr<ServerProva> server_;
};

// ---- What the server answers -------------------------------------------------------------------

struct CasoRisposta {
  // Becomes the test's name through the generator at the end of the table, so it must be unique
  // and made of letters and digits.
  const char* nome;
  Risposta risposta;
  // Empty when the answer must count as healthy.
  std::optional<Guasto> atteso;
};

class Risposte : public Connessione, public ::testing::WithParamInterface<CasoRisposta> {};

TEST_P(Risposte, DecideDaStatoECorpo) {
  server_->rotta("/viewer-3d/api/health", GetParam().risposta);
  // Present in every case, though only the redirect with an endless body leads here.
  server_->rotta("/sano", risposta(200, SANO));
  const auto inizio = std::chrono::steady_clock::now();
  EXPECT_EQ(controlla("/viewer-3d/api/health"), GetParam().atteso);
  // None of these needs a timeout to be decided.
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, 4s);
}

// A body that does not end makes visible what stops the reading: the size limit for a 200, the
// status alone for a 500, the Location for a 302. Waiting for the end would break the four-second
// bound of the test.
Risposta infinita(int stato, std::string intestazioni = {}) {
  Risposta r;
  r.stato = stato;
  r.intestazioni = std::move(intestazioni);
  r.modo = Modo::Infinito;
  return r;
}

// The healthy cases come first, then the failures. At the size limit, the 15 bytes of SANO plus
// MASSIMO_CORPO - 15 spaces make exactly MASSIMO_CORPO and pass; one more space gives
// CorpoTroppoGrande. Nesting passes at 128 levels and fails at 129. Valid JSON without a top-level
// "status" equal to "ok" is NonInSalute, while text that does not parse is JsonNonValido. A 204
// counts as a success status, so it fails only on its empty body. With duplicate keys the last one
// decides, in both directions.
INSTANTIATE_TEST_SUITE_P(
    Tabella, Risposte,
    ::testing::Values(
        CasoRisposta{"Sano", risposta(200, SANO), std::nullopt},
        CasoRisposta{"AltriMembri",
                     risposta(200, R"({"v":[1,{"status":"no"}],"status":"ok","n":null})"),
                     std::nullopt},
        CasoRisposta{"SpaziFinali", risposta(200, std::string(SANO) + " \r\n\t\n"), std::nullopt},
        CasoRisposta{"Stato201", risposta(201, SANO), std::nullopt},
        CasoRisposta{"Profondita128", risposta(200, annidato(128)), std::nullopt},
        CasoRisposta{"CorpoAlLimite",
                     risposta(200, SANO + std::string(MASSIMO_CORPO - 15, ' ')), std::nullopt},
        CasoRisposta{"UltimoDuplicatoVince",
                     risposta(200, R"({"status":"giu","status":"ok"})"), std::nullopt},

        CasoRisposta{"OkMaiuscolo", risposta(200, R"({"status":"OK"})"), Guasto::NonInSalute},
        CasoRisposta{"StatusBooleano", risposta(200, R"({"status":true})"), Guasto::NonInSalute},
        CasoRisposta{"StatusOggetto", risposta(200, R"({"status":{"status":"ok"}})"),
                     Guasto::NonInSalute},
        CasoRisposta{"StatusSoloAnnidato", risposta(200, R"({"x":{"status":"ok"}})"),
                     Guasto::NonInSalute},
        CasoRisposta{"OggettoVuoto", risposta(200, "{}"), Guasto::NonInSalute},
        CasoRisposta{"Array", risposta(200, R"([{"status":"ok"}])"), Guasto::NonInSalute},
        CasoRisposta{"StringaOk", risposta(200, R"("ok")"), Guasto::NonInSalute},
        CasoRisposta{"UltimoDuplicatoPerde",
                     risposta(200, R"({"status":"ok","status":"giu"})"), Guasto::NonInSalute},
        CasoRisposta{"CorpoVuoto", risposta(200, ""), Guasto::JsonNonValido},
        CasoRisposta{"NonJson", risposta(200, "status: ok"), Guasto::JsonNonValido},
        CasoRisposta{"TestoInCoda", risposta(200, std::string(SANO) + " x"),
                     Guasto::JsonNonValido},
        CasoRisposta{"DueValori", risposta(200, std::string(SANO) + SANO), Guasto::JsonNonValido},
        CasoRisposta{"Troncato", risposta(200, R"({"status":"ok")"), Guasto::JsonNonValido},
        CasoRisposta{"Profondita129", risposta(200, annidato(129)), Guasto::JsonNonValido},
        CasoRisposta{"ProfonditaEnorme", risposta(200, std::string(1'000'000, '[')),
                     Guasto::JsonNonValido},
        CasoRisposta{"CorpoOltreIlLimite",
                     risposta(200, SANO + std::string(MASSIMO_CORPO - 14, ' ')),
                     Guasto::CorpoTroppoGrande},
        CasoRisposta{"CorpoSenzaFine", infinita(200), Guasto::CorpoTroppoGrande},

        CasoRisposta{"Stato503ConCorpoSano", risposta(503, SANO), Guasto::StatoHttp},
        CasoRisposta{"Stato404", risposta(404, SANO), Guasto::StatoHttp},
        // The body of a failure is never read: an endless one does not matter.
        CasoRisposta{"Stato500CorpoSenzaFine", infinita(500), Guasto::StatoHttp},
        CasoRisposta{"RinvioConCorpoSenzaFine", infinita(302, "Location: /sano\r\n"),
                     std::nullopt},
        CasoRisposta{"Stato204", risposta(204, ""), Guasto::JsonNonValido},
        CasoRisposta{"RinvioSenzaLocation", risposta(302, SANO), Guasto::StatoHttp},
        // 300 and 304 are no redirects to follow.
        CasoRisposta{"Stato300ConLocation",
                     risposta(300, SANO, "Location: /viewer-3d/api/health\r\n"), Guasto::StatoHttp}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---- Redirects ---------------------------------------------------------------------------------

class Rinvii : public Connessione, public ::testing::WithParamInterface<int> {};

TEST_P(Rinvii, SegueVersoUnAltraPorta) {
  // The second server has its own port but the same certificate, and trust for "localhost" does
  // not depend on the port, so the hop passes TLS.
  ServerProva altro(fidato_);
  altro.rotta("/sano", risposta(200, SANO));
  server_->rotta("/salute", rinvio(GetParam(), indirizzo(altro, "/sano")));
  EXPECT_EQ(controlla("/salute"), std::nullopt);
  // Stops the test here if no request arrived, since the next line reads the first one.
  ASSERT_EQ(altro.richieste().size(), 1u);
  EXPECT_EQ(altro.richieste()[0].metodo, "GET");
}

INSTANTIATE_TEST_SUITE_P(Codici, Rinvii, ::testing::Values(301, 302, 303, 307, 308),
                         [](const auto& info) { return "Stato" + std::to_string(info.param); });

TEST_F(Connessione, RinvioRelativoAllIndirizzoCorrente) {
  // Resolved against /a/salute: the last segment drops, ".." leaves /a, and the result is
  // /b/salute with the query kept.
  server_->rotta("/a/salute", rinvio(301, "../b/salute?x=1"));
  server_->rotta("/b/salute", risposta(200, SANO));
  EXPECT_EQ(controlla("/a/salute"), std::nullopt);
  EXPECT_EQ(server_->richieste().back().percorso, "/b/salute?x=1");
  // A raw space, as some servers send it, is encoded rather than refused.
  server_->rotta("/c", rinvio(302, indirizzo(*server_, "/b/salute?y=a b")));
  EXPECT_EQ(controlla("/c"), std::nullopt);
}

TEST_F(Connessione, AlPiuDieciRinviiDiFila) {
  // /catena?n=N answers with a redirect to n=N-1; n=0 is healthy.
  server_->rotta("/catena", [](const prova::Richiesta& r) {
    // The recorded path includes the query; the 2 skips the characters "n=".
    const int n = std::stoi(r.percorso.substr(r.percorso.find("n=") + 2));
    return n == 0 ? risposta(200, SANO) : rinvio(302, "/catena?n=" + std::to_string(n - 1));
  });
  // Ten redirects, for n=10 down to n=1, then the healthy n=0: eleven requests in all.
  EXPECT_EQ(controlla("/catena?n=10"), std::nullopt);
  EXPECT_EQ(server_->richieste().size(), 11u);

  // The requests for n=11 down to n=1 are all answered with redirects, and n=0 is not reached. The
  // server's list keeps growing between calls, so the total becomes 22.
  EXPECT_EQ(controlla("/catena?n=11"), Guasto::TroppiRinvii);
  // The eleventh redirect is refused, not requested.
  EXPECT_EQ(server_->richieste().size(), 11u + 11u);
}

TEST_F(Connessione, RinvioVersoAltroHostUsaLoStoreDiSistema) {
  // Same server, same certificate (valid for 127.0.0.1 too), but the test certificate is trusted
  // for "localhost" only: the hop to 127.0.0.1 must not trust it.
  server_->rotta("/salute", rinvio(302, indirizzo(*server_, "/sano", "127.0.0.1")));
  server_->rotta("/sano", risposta(200, SANO));
  EXPECT_EQ(controlla("/salute"), Guasto::Tls);
  // Only the first hop is recorded: the second fails in the TLS handshake, before any request for
  // /sano is sent.
  EXPECT_EQ(server_->richieste().size(), 1u);
}

TEST_F(Connessione, RinvioVersoSchemiNonHttpRifiutato) {
  server_->rotta("/file", rinvio(302, "file:///etc/hostname"));
  server_->rotta("/ftp", rinvio(302, "ftp://localhost/salute"));
  // A redirect to a scheme that is not allowed gives the same failure as an unusable starting
  // address.
  EXPECT_EQ(controlla("/file"), Guasto::Indirizzo);
  EXPECT_EQ(controlla("/ftp"), Guasto::Indirizzo);
}

// ---- Time limits -------------------------------------------------------------------------------

// Generous upper bound: the point is that the call returns, not how fast the machine is.
constexpr auto LIMITE_LARGO = 20s;

// The parameter is the way the server stalls; each way must end by the same overall limit.
class Tempi : public Connessione, public ::testing::WithParamInterface<Modo> {};

TEST_P(Tempi, TuttoLoScambioEntroOttoSecondi) {
  Risposta r;
  r.modo = GetParam();
  server_->rotta("/salute", r);
  const auto inizio = std::chrono::steady_clock::now();
  EXPECT_EQ(controlla("/salute"), Guasto::TempoScaduto);
  const auto durata = std::chrono::steady_clock::now() - inizio;
  // The lower bound shows that the time limit ended the call, not some earlier error. The dripping
  // body also shows that the limit covers the whole exchange: a timeout on inactivity would start
  // again at each byte.
  EXPECT_GE(durata, TEMPO_TOTALE - 500ms);
  EXPECT_LT(durata, LIMITE_LARGO);
}

// Silent after the request; a body dripping one byte at a time (headers arrive at once).
INSTANTIATE_TEST_SUITE_P(Modi, Tempi, ::testing::Values(Modo::Silenzio, Modo::Goccia),
                         [](const auto& info) {
                           return info.param == Modo::Silenzio ? "Silenzio" : "Goccia";
                         });

TEST_F(Connessione, IRinviiDividonoLoStessoTempo) {
  // Three hops of 3 s each fit no 8-second budget, though each fits on its own.
  Risposta lento = rinvio(302, "/due");
  // The answers fall due at about 3, 6 and 9 seconds, so the budget runs out during the third hop.
  lento.ritardo = 3s;
  server_->rotta("/uno", lento);
  lento = rinvio(302, "/tre");
  lento.ritardo = 3s;
  server_->rotta("/due", lento);
  Risposta sano = risposta(200, SANO);
  sano.ritardo = 3s;
  server_->rotta("/tre", sano);
  const auto inizio = std::chrono::steady_clock::now();
  EXPECT_EQ(controlla("/uno"), Guasto::TempoScaduto);
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, LIMITE_LARGO);
  // All three requests arrived, so the time ran out while waiting for the last answer and not on
  // an earlier hop.
  EXPECT_EQ(server_->richieste().size(), 3u);
}

TEST_F(Connessione, ConnessioneRifiutata) {
  const auto porta = prova::porta_chiusa();
  // The address is outside the trusted host, but that plays no part: the connection is refused
  // before any certificate is exchanged.
  EXPECT_EQ(esito(controlla_salute("https://127.0.0.1:" + std::to_string(porta) + "/salute",
                                   opzioni_)),
            Guasto::Connessione);
}

// ---- Certificates ------------------------------------------------------------------------------

TEST_F(Connessione, CertificatoNonFidato) {
  // A new certificate with the same names as the trusted one, so only the missing trust can cause
  // the refusal.
  ServerProva estraneo(prova::crea_certificato("DNS:localhost,IP:127.0.0.1"));
  estraneo.rotta("/salute", risposta(200, SANO));
  EXPECT_EQ(esito(controlla_salute(indirizzo(estraneo, "/salute"), opzioni_)), Guasto::Tls);
  // The handshake fails first, so the server sees no HTTP request.
  EXPECT_TRUE(estraneo.richieste().empty());
}

TEST_F(Connessione, CertificatoFidatoSoloPerIlSuoHost) {
  server_->rotta("/salute", risposta(200, SANO));
  // The certificate names 127.0.0.1, but it is trusted for "localhost" alone.
  EXPECT_EQ(esito(controlla_salute(indirizzo(*server_, "/salute", "127.0.0.1"), opzioni_)),
            Guasto::Tls);
  // Without the test options (a release build) only the system store counts.
  EXPECT_EQ(esito(controlla_salute(indirizzo(*server_, "/salute"), Opzioni{})), Guasto::Tls);
  // Covers both calls above: neither got as far as sending a request.
  EXPECT_TRUE(server_->richieste().empty());
}

TEST_F(Connessione, NomeDelCertificatoVerificato) {
  // Trusted for 127.0.0.1, but the certificate names only localhost.
  const auto solo_nome = prova::crea_certificato("DNS:localhost");
  prova::scrivi(cartella_ / "solo-nome.pem", solo_nome.pem);
  ServerProva s(solo_nome);
  s.rotta("/salute", risposta(200, SANO));
  // Trust is given for the very host being called, which leaves the name check as the only thing
  // that can refuse.
  const Opzioni ip{(cartella_ / "solo-nome.pem").string(), "127.0.0.1"};
  EXPECT_EQ(esito(controlla_salute(indirizzo(s, "/salute", "127.0.0.1"), ip)), Guasto::Tls);
  // The control: the same certificate by its own name.
  const Opzioni nome{(cartella_ / "solo-nome.pem").string(), "localhost"};
  EXPECT_EQ(esito(controlla_salute(indirizzo(s, "/salute"), nome)), std::nullopt);
}

// ---- The request itself ------------------------------------------------------------------------

TEST_F(Connessione, UnaGetConLeSoleIntestazioniPredefinite) {
  server_->rotta("/viewer-3d/api/health", risposta(200, SANO));
  ASSERT_TRUE(verifica_salute(indirizzo(*server_, "/viewer-3d/api/health"), opzioni_));
  // One list is kept for the checks that follow, and `r` refers into it.
  const auto richieste = server_->richieste();
  ASSERT_EQ(richieste.size(), 1u);
  const auto& r = richieste[0];
  EXPECT_EQ(r.metodo, "GET");
  EXPECT_EQ(r.percorso, "/viewer-3d/api/health");
  // The values are checked only for headers that are present; the comparison of the whole set at
  // the end catches a missing header as well as an extra one such as content-length, cookie or
  // accept-encoding.
  std::set<std::string> nomi;
  for (const auto& [nome, valore] : r.intestazioni) {
    nomi.insert(nome);
    if (nome == "user-agent") {
      EXPECT_EQ(valore, "TarnoViewerDesktop/" + std::string(impostazioni::VERSIONE));
    }
    if (nome == "accept") {
      EXPECT_EQ(valore, "*/*");
    }
  }
  // No body (no length, no chunking), no cookies, no compression.
  EXPECT_EQ(nomi, (std::set<std::string>{"host", "user-agent", "accept"}));
}

TEST_F(Connessione, OgniChiamataRicominciaDaCapo) {
  server_->rotta("/salute", risposta(200, SANO));
  EXPECT_TRUE(verifica_salute(indirizzo(*server_, "/salute"), opzioni_));
  // Setting the route again replaces its answer, so a result remembered from the previous call
  // would show up as a wrong verdict.
  server_->rotta("/salute", risposta(503, SANO));
  EXPECT_FALSE(verifica_salute(indirizzo(*server_, "/salute"), opzioni_));
  server_->rotta("/salute", risposta(200, SANO));
  EXPECT_TRUE(verifica_salute(indirizzo(*server_, "/salute"), opzioni_));
  // No connection is kept from one call to the next.
  EXPECT_EQ(server_->connessioni(), 3);
}

TEST_F(Connessione, ChiamateSovrappostePortanoOgnunaLaSuaRisposta) {
  // Both requests are held until both have arrived: the calls really overlap.
  std::mutex m;
  std::condition_variable cv;
  int arrivate = 0;
  const auto attendi_entrambe = [&] {
    std::unique_lock l(m);
    ++arrivate;
    cv.notify_all();
    // Six seconds is less than the check's eight-second limit: a request left alone gets the 504
    // and fails as StatoHttp, rather than running into the client's timeout.
    return cv.wait_for(l, 6s, [&] { return arrivate == 2; });
  };
  // The handlers refer to locals of this test, while the server lives until TearDown; both calls
  // must therefore have finished before the test body ends, which the two get() calls ensure.
  server_->rotta("/sano", [&](const prova::Richiesta&) {
    return attendi_entrambe() ? risposta(200, SANO) : risposta(504, "sola");
  });
  server_->rotta("/giu", [&](const prova::Richiesta&) {
    return attendi_entrambe() ? risposta(200, R"({"status":"giu"})") : risposta(504, "sola");
  });
  // Without launch::async a call could be deferred until get() and run alone, waiting for a second
  // request that had not started.
  auto sano = std::async(std::launch::async, [&] {
    return esito(controlla_salute(indirizzo(*server_, "/sano"), opzioni_));
  });
  auto giu = std::async(std::launch::async, [&] {
    return esito(controlla_salute(indirizzo(*server_, "/giu"), opzioni_));
  });
  // Different verdicts for the two calls show that neither received the other's answer.
  EXPECT_EQ(sano.get(), std::nullopt);
  EXPECT_EQ(giu.get(), Guasto::NonInSalute);
}

TEST_F(Connessione, IndirizziNonUtilizzabili) {
  // The list covers empty text, text that is no URL, two schemes that are not allowed, and an
  // allowed scheme without a host. Both entry points must agree: controlla_salute names the
  // failure and verifica_salute returns false.
  for (const char* a : {"", "non un indirizzo", "ftp://localhost/salute", "file:///etc/hostname",
                        "https://"}) {
    EXPECT_EQ(esito(controlla_salute(a, opzioni_)), Guasto::Indirizzo) << a;
    EXPECT_FALSE(verifica_salute(a, opzioni_)) << a;
  }
}

}  // namespace
}  // namespace tarno::connessione
