// Dispatch of admitted calls: bodies, argument decoding, the shape of answers, the commands wired
// to the managed objects, and the asynchronous path through the pool.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <thread>

#include "banco.hpp"
#include "porta_chiusa.hpp"
#include "tarno/connessione/connessione.hpp"

namespace tarno::shell {
namespace {

namespace fs = std::filesystem;
using prova::Banco;
using prova::Invio;
using prova::testo_di;

const std::string V(prova::ORIGINE_VISORE);
const std::string L(prova::ORIGINE_LOCALE);

std::string corpo(const std::shared_ptr<prova::RichiestaFinta>& r) { return testo_di(r->risposta().corpo); }

// An error answer: not ok for the page, and its body is the JSON string of the text itself.
void errore_atteso(const std::shared_ptr<prova::RichiestaFinta>& r, std::optional<std::string> testo = {}) {
  const auto risposta = r->risposta();
  EXPECT_GE(risposta.stato, 400);
  EXPECT_EQ(risposta.tipo, "application/json");
  auto json = Json::parse(testo_di(risposta.corpo), nullptr, false);
  ASSERT_TRUE(json.is_string()) << testo_di(risposta.corpo);
  if (testo) {
    EXPECT_EQ(json.get<std::string>(), *testo);
  }
}

class Smistamento : public ::testing::Test {
 protected:
  std::shared_ptr<prova::RichiestaFinta> remota(std::string comando, std::string corpo = "{}") {
    return banco.invia({.comando = std::move(comando), .origine = V, .corpo = std::move(corpo)});
  }
  std::shared_ptr<prova::RichiestaFinta> grezza(std::string comando, std::string corpo,
                                                tarno::piattaforma::Intestazioni intestazioni = {}) {
    return banco.invia({.comando = std::move(comando), .origine = V, .corpo = std::move(corpo), .grezzo = true,
                        .intestazioni = std::move(intestazioni)});
  }
  Banco banco;
};

TEST_F(Smistamento, RecordInJsonConLeChiaviInOrdinePoiNull) {
  banco.in_attesa("a.stl", "solid");
  for (std::string vuoto : {"{}", ""}) {
    SCOPED_TRACE(vuoto);
    auto r = remota("file_in_attesa", vuoto);
    EXPECT_EQ(r->risposta().stato, 200);
    EXPECT_EQ(r->risposta().tipo, "application/json");
    if (vuoto == "{}") {
      EXPECT_EQ(corpo(r), R"({"gettone":1,"nome":"a.stl","byte":5,"azione":"apri"})");
    } else {
      EXPECT_EQ(corpo(r), "null");
    }
  }
}

TEST_F(Smistamento, NomeNonValidoArrivaComeJsonValido) {
  banco.in_attesa("m\xff.stl", "x", Azione::Quota);
  auto r = remota("file_in_attesa");
  EXPECT_EQ(corpo(r), "{\"gettone\":1,\"nome\":\"m\xEF\xBF\xBD.stl\",\"byte\":1,\"azione\":\"quota\"}");
}

TEST_F(Smistamento, ContenutoInByteGrezzi) {
  const std::string binario("\x00\x01\xff\xfe solid\n\x00", 11);
  const auto p = banco.in_attesa("a.stl", binario);
  remota("file_in_attesa");
  auto r = remota("contenuto_file", R"({"gettone":1})");
  EXPECT_EQ(r->risposta().stato, 200);
  EXPECT_EQ(r->risposta().tipo, "application/octet-stream");
  EXPECT_EQ(corpo(r), binario);
  EXPECT_EQ(prova::intestazione(r->risposta(), "access-control-allow-origin"), V);
  EXPECT_EQ(banco.servizi.intake.percorso_corrente(), p);
}

// Above what is answered in memory the shell reads nothing: the page gets a descriptor and the
// window is asked to hand it the file from disk under the same unguessable id.
TEST_F(Smistamento, ContenutoGrandeLasciatoSuDiscoEPortoAllaPagina) {
  const auto p = banco.cartella / "grande.stl";
  prova::crea_file_sparso(p, protocollo::RISPOSTA_IN_MEMORIA_MAX + 1);
  banco.servizi.intake.consegna_file({p}, Azione::Apri);
  remota("file_in_attesa");
  auto r = remota("contenuto_file", R"({"gettone":1})");
  EXPECT_EQ(r->risposta().stato, 200);
  EXPECT_EQ(r->risposta().tipo, protocollo::TIPO_FILE);
  EXPECT_EQ(prova::intestazione(r->risposta(), "access-control-allow-origin"), V);
  auto descrittore = Json::parse(corpo(r));
  ASSERT_EQ(banco.piattaforma.principale.porti.size(), 1u);
  const auto& [id, percorso] = banco.piattaforma.principale.porti[0];
  EXPECT_EQ(descrittore, (Json{{"id", id}, {"byte", protocollo::RISPOSTA_IN_MEMORIA_MAX + 1}, {"buffer", false}}));
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(percorso, p);
  // Until the engine has taken the file, the command's effects wait: the hand-over can still fail.
  EXPECT_FALSE(banco.servizi.intake.percorso_corrente().has_value());
  EXPECT_TRUE(banco.servizi.recenti.istantanea().voci.empty());
  EXPECT_TRUE(banco.piattaforma.documenti_recenti.empty());
  banco.piattaforma.principale.prendi(0);
  EXPECT_EQ(banco.servizi.intake.percorso_corrente(), p);
  ASSERT_EQ(banco.servizi.recenti.istantanea().voci.size(), 1u);
  EXPECT_EQ(banco.piattaforma.documenti_recenti, std::vector<fs::path>{p});

  // The next hand-over has an id of its own; a window without a page makes it a failure, and a
  // failure, like a hand-over never taken, leaves the current model and the recent lists as they were.
  const auto altro = banco.cartella / "altro.stl";
  prova::crea_file_sparso(altro, protocollo::RISPOSTA_IN_MEMORIA_MAX + 1);
  banco.servizi.intake.consegna_file({altro}, Azione::Apri);
  remota("file_in_attesa");
  banco.piattaforma.principale.porgere = false;
  errore_atteso(remota("contenuto_file", R"({"gettone":2})"), "file non leggibile");
  ASSERT_EQ(banco.piattaforma.principale.porti.size(), 2u);
  EXPECT_NE(banco.piattaforma.principale.porti[1].first, id);
  banco.piattaforma.principale.porgere = true;
  banco.servizi.intake.consegna_file({altro}, Azione::Apri);
  remota("file_in_attesa");
  EXPECT_EQ(remota("contenuto_file", R"({"gettone":3})")->risposta().tipo, protocollo::TIPO_FILE);
  EXPECT_EQ(banco.servizi.intake.percorso_corrente(), p);
  EXPECT_EQ(banco.servizi.recenti.istantanea().voci.size(), 1u);
  EXPECT_EQ(banco.piattaforma.documenti_recenti, std::vector<fs::path>{p});
}

// A large cache record is handed over from disk too, for the page to read into a buffer; up to
// the threshold it comes as bytes. Its time is refreshed either way.
TEST_F(Smistamento, RecordGrandeDellaCacheLasciatoSuDisco) {
  const std::string piccolo(protocollo::RISPOSTA_IN_MEMORIA_MAX, 'p');
  ASSERT_EQ(grezza("cache_scrivi", piccolo, {{"tarno-chiave", "p"}})->risposta().stato, 200);
  auto r = remota("cache_leggi", R"({"chiave":"p"})");
  EXPECT_EQ(r->risposta().tipo, "application/octet-stream");
  EXPECT_EQ(corpo(r), piccolo);

  ASSERT_EQ(grezza("cache_scrivi", piccolo + "g", {{"tarno-chiave", "g"}})->risposta().stato, 200);
  const auto file = banco.servizi.cartella_cache->percorso() / *files::nome_in_cache("g");
  const auto vecchio = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(file, vecchio);
  r = remota("cache_leggi", R"({"chiave":"g"})");
  EXPECT_EQ(r->risposta().tipo, protocollo::TIPO_FILE);
  ASSERT_EQ(banco.piattaforma.principale.porti.size(), 1u);
  const auto& [id, percorso] = banco.piattaforma.principale.porti[0];
  EXPECT_EQ(Json::parse(corpo(r)), (Json{{"id", id}, {"byte", piccolo.size() + 1}, {"buffer", true}}));
  EXPECT_EQ(percorso, file);
  // The entry counts as used once the engine has taken it, not before.
  EXPECT_LT(std::filesystem::last_write_time(file), vecchio + std::chrono::hours(1));
  banco.piattaforma.principale.prendi(0);
  EXPECT_GT(std::filesystem::last_write_time(file), vecchio + std::chrono::hours(47));

  // A window without a page: the cache's own answer.
  banco.piattaforma.principale.porgere = false;
  errore_atteso(remota("cache_leggi", R"({"chiave":"g"})"), "assente");
}

TEST_F(Smistamento, ArgomentoIllegibileRifiutatoPrimaCheIlComandoGiri) {
  banco.in_attesa("a.stl", "solid");
  remota("file_in_attesa");
  struct Caso {
    std::string corpo;
    bool grezzo;
  };
  for (const auto& caso : {Caso{R"({"gettone":"1"})", false}, Caso{R"({"gettone":1.5})", false},
                           Caso{R"({"gettone":-1})", false}, Caso{R"({})", false},
                           Caso{R"([{"gettone":1}])", false}, Caso{R"("gettone")", false},
                           Caso{R"({"gettone":1)", false}, Caso{"\xff", false},
                           Caso{R"({"gettone":1})", true}}) {
    SCOPED_TRACE(caso.corpo);
    auto r = banco.invia({.comando = "contenuto_file", .origine = V, .corpo = caso.corpo, .grezzo = caso.grezzo});
    EXPECT_EQ(r->risposte(), 1u);
    errore_atteso(r);
  }
  // The token was not consumed by any of them.
  auto r = remota("contenuto_file", R"({"gettone":1})");
  EXPECT_EQ(r->risposta().stato, 200);
  EXPECT_EQ(corpo(r), "solid");
}

TEST_F(Smistamento, ErroreDelComandoEIlTestoInJson) {
  auto r = remota("contenuto_file", R"({"gettone":99})");
  errore_atteso(r, "gettone sconosciuto");
  EXPECT_EQ(corpo(r), R"("gettone sconosciuto")");
  EXPECT_EQ(prova::intestazione(r->risposta(), "access-control-allow-origin"), V);
}

// Each command's own order of checks: the shape of a JSON body is judged by the command's
// arguments, never before the command's own first error; a command without arguments takes any
// body. A raw body that could not be read is refused before anything runs.
TEST_F(Smistamento, IlCorpoSiGiudicaNellOrdineDelComando) {
  struct Caso {
    std::string comando;
    std::string corpo;
    bool illeggibile;  // the body could not be read (too large, cut off)
    std::optional<std::string> errore;  // none: answered 200
  };
  for (const auto& caso : {
           Caso{"cache_scrivi", "[1]", false, "chiave mancante"},
           Caso{"cache_scrivi", "non json", false, "chiave mancante"},
           Caso{"cache_scrivi", "{}", true, "chiave mancante"},
           Caso{"recenti_elenco", "[1]", false, std::nullopt},
           Caso{"recenti_elenco", "\"testo\"", false, std::nullopt},
           Caso{"nessun_percorso", "non json", false, std::nullopt},
           Caso{"file_in_attesa", "{}", true, std::nullopt},
           Caso{"cache_leggi", "[1]", false, "argomento non valido: chiave per cache_leggi"},
           Caso{"apri_recente", "{}", true, "argomento non valido: numero per apri_recente"},
       }) {
    SCOPED_TRACE(caso.comando + " " + caso.corpo);
    std::expected<std::vector<std::uint8_t>, std::string> letto;
    if (caso.illeggibile) letto = std::unexpected("corpo troppo grande");
    auto r = banco.invia({.comando = caso.comando, .origine = V, .corpo = caso.corpo}, letto);
    (void)r->risposta();
    ASSERT_EQ(r->risposte(), 1u);
    if (caso.errore)
      errore_atteso(r, *caso.errore);
    else
      EXPECT_EQ(r->risposta().stato, 200) << corpo(r);
  }
  // A raw body that could not be read: nothing runs.
  auto r = banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = "x", .grezzo = true,
                        .intestazioni = {{"tarno-chiave", "k"}}},
                       std::unexpected("connessione chiusa"));
  errore_atteso(r, "corpo non leggibile");
  EXPECT_FALSE(files::cache_leggi("k", banco.servizi.cartella_cache));
}

// A raw body announced beyond what the channel reads is never read: each raw-body command answers
// by its own checks in its own order, with only the size known (the key's errors before the size;
// a save of bytes never held is not written, and no dialog asks where).
TEST_F(Smistamento, CorpoOltreIlLimiteMaiLettoEGiudicatoDalComando) {
  const auto oltre = std::to_string(piattaforma::CORPO_MAX + 1);
  struct Caso {
    std::string comando;
    tarno::piattaforma::Intestazioni intestazioni;
    std::string errore;
  };
  for (const auto& caso : {
           Caso{"cache_scrivi", {}, "chiave mancante"},
           Caso{"cache_scrivi", {{"tarno-chiave", "caf\xc3\xa9"}}, "chiave mancante"},
           Caso{"cache_scrivi", {{"tarno-chiave", ""}}, "chiave non valida"},
           Caso{"cache_scrivi", {{"tarno-chiave", std::string(257, 'k')}}, "chiave non valida"},
           Caso{"cache_scrivi", {{"tarno-chiave", "k"}}, "troppo-grande"},
           Caso{"salva_modello", {}, "formato non ammesso"},
           Caso{"salva_modello", {{"tarno-formato", "step"}}, "formato non ammesso"},
           Caso{"salva_modello", {{"tarno-formato", "STL"}}, "scrittura non riuscita"},
           Caso{"salva_modello", {{"tarno-formato", "glb"}}, "scrittura non riuscita"},
       }) {
    SCOPED_TRACE(caso.comando + " " + caso.errore);
    auto intestazioni = caso.intestazioni;
    intestazioni.emplace_back("tarno-byte", oltre);
    auto r = banco.invia({.comando = caso.comando, .origine = V, .corpo = "x", .grezzo = true,
                          .intestazioni = std::move(intestazioni)});
    errore_atteso(r, caso.errore);
    EXPECT_EQ(r->letture_corpo(), 0) << "the body was read";
  }
  EXPECT_TRUE(banco.piattaforma.dialoghi.empty());
  // A command without arguments takes such a body too, unread.
  auto r = banco.invia({.comando = "recenti_elenco", .origine = V, .corpo = "x", .grezzo = true,
                        .intestazioni = {{"tarno-byte", oltre}}});
  EXPECT_EQ(r->risposta().stato, 200);
  EXPECT_EQ(r->letture_corpo(), 0);
  // Up to the limit, and with a count that says nothing, the body is read as ever.
  for (const std::string& annunciati : std::vector<std::string>{std::to_string(piattaforma::CORPO_MAX), "1x", ""}) {
    SCOPED_TRACE(annunciati);
    r = banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = "x", .grezzo = true,
                     .intestazioni = {{"tarno-chiave", "k"}, {"tarno-byte", annunciati}}});
    EXPECT_EQ(r->risposta().stato, 200);
    EXPECT_EQ(r->letture_corpo(), 1);
  }
}

TEST_F(Smistamento, NessunPercorsoRispondeNull) {
  banco.in_attesa("a.stl", "solid");
  remota("file_in_attesa");
  remota("contenuto_file", R"({"gettone":1})");
  ASSERT_TRUE(banco.servizi.intake.percorso_corrente().has_value());
  auto r = remota("nessun_percorso");
  EXPECT_EQ(r->risposta().stato, 200);
  EXPECT_EQ(r->risposta().tipo, "application/json");
  EXPECT_EQ(corpo(r), "null");
  EXPECT_FALSE(banco.servizi.intake.percorso_corrente().has_value());
}

TEST_F(Smistamento, CacheScriviEsaminaPrimaLIntestazione) {
  // Absent header: "chiave mancante" even though the body is JSON too.
  errore_atteso(remota("cache_scrivi", R"({"chiave":"k"})"), "chiave mancante");
  // Header present, JSON body.
  errore_atteso(banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = R"({"chiave":"k"})",
                             .intestazioni = {{"tarno-chiave", "k"}}}),
                "corpo non binario");
  // A header that is not plain visible ASCII counts as absent.
  for (std::string valore : {"k\x01", "k\n", "caf\xc3\xa9", "\x80"})
    errore_atteso(grezza("cache_scrivi", "dati", {{"tarno-chiave", valore}}), "chiave mancante");
  errore_atteso(remota("cache_leggi", R"({"chiave":"k"})"), "assente");
}

TEST_F(Smistamento, CacheAndataERitornoInByteGrezzi) {
  const std::string dati("\x00\x10\x80\xff pacchetto", 14);
  auto scritto = grezza("cache_scrivi", dati, {{"tarno-chiave", "modello: uno ~"}});
  EXPECT_EQ(scritto->risposta().stato, 200);
  EXPECT_EQ(corpo(scritto), "null");

  auto letto = remota("cache_leggi", R"({"chiave":"modello: uno ~"})");
  EXPECT_EQ(letto->risposta().stato, 200);
  EXPECT_EQ(letto->risposta().tipo, "application/octet-stream");
  EXPECT_EQ(corpo(letto), dati);
}

// A value of up to 512 MiB is written and flushed off the UI thread: the channel hands it to the
// ordered queue and returns; nothing is on the disk while the queue is held, and the answer comes
// from its thread once the entry holds every byte.
TEST(CanaleScrittura, CacheScriviScriveFuoriDalThreadUiERispondeQuandoEScritto) {
  prova::Banco banco;
  std::promise<void> libero;
  banco.in_ordine.invia([attesa = libero.get_future().share()] { attesa.wait(); });  // its only thread
  const std::string dati(4 << 20, 'v');
  auto r = banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = dati, .grezzo = true,
                        .intestazioni = {{"tarno-chiave", "grande"}}});
  const auto voce = banco.servizi.cartella_cache->percorso() / *files::nome_in_cache("grande");
  EXPECT_EQ(r->risposte(), 0u);
  EXPECT_FALSE(fs::exists(voce.parent_path()));
  libero.set_value();
  EXPECT_EQ(r->risposta().stato, 200);
  EXPECT_NE(r->filo_risposta(), std::this_thread::get_id());
  EXPECT_EQ(prova::leggi_file(voce), dati);
  // The checks come first there as ever.
  auto senza_chiave = banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = dati, .grezzo = true});
  errore_atteso(senza_chiave, "chiave mancante");
}

// Writes of one key land in the order the calls arrived, as when they ran on the UI thread: a
// large value sent first never replaces the small one sent after it, whichever would finish first.
TEST(CanaleScrittura, CacheScriviDiUnaChiaveNellOrdineDelleChiamate) {
  prova::Banco banco;
  std::promise<void> libero;
  banco.in_ordine.invia([attesa = libero.get_future().share()] { attesa.wait(); });
  const std::string grande(32 << 20, 'g');
  auto prima = banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = grande, .grezzo = true,
                            .intestazioni = {{"tarno-chiave", "k"}}});
  auto dopo = banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = "piccolo", .grezzo = true,
                           .intestazioni = {{"tarno-chiave", "k"}}});
  libero.set_value();
  EXPECT_EQ(prima->risposta().stato, 200);
  EXPECT_EQ(dopo->risposta().stato, 200);
  const auto voce = banco.servizi.cartella_cache->percorso() / *files::nome_in_cache("k");
  EXPECT_EQ(prova::leggi_file(voce), "piccolo");
}

TEST_F(Smistamento, IlTipoDelCorpoGrezzoNonBadaAlleMaiuscole) {
  // The header comes first, so it is the one the channel reads.
  for (std::string tipo : {"Application/Octet-Stream", "APPLICATION/OCTET-STREAM",
                           " application/octet-stream ; charset=binary", "application/octet-stream;x=1"}) {
    SCOPED_TRACE(tipo);
    auto r = banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = "dati",
                          .intestazioni = {{"content-type", tipo}, {"tarno-chiave", "k"}}});
    EXPECT_EQ(r->risposta().stato, 200);
    EXPECT_EQ(corpo(remota("cache_leggi", R"({"chiave":"k"})")), "dati");
  }
  // Look-alikes are not raw bodies.
  for (std::string tipo : {"application/octet-streamx", "application/octet", "text/plain", ""}) {
    SCOPED_TRACE(tipo);
    errore_atteso(banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = "{}",
                               .intestazioni = {{"content-type", tipo}, {"tarno-chiave", "k"}}}),
                  "corpo non binario");
  }
}

TEST_F(Smistamento, ApertoRicordaIlFileRicaricaNo) {
  const auto a = banco.in_attesa("a.stl", "a");
  remota("file_in_attesa");
  remota("contenuto_file", R"({"gettone":1})");
  EXPECT_EQ(banco.piattaforma.documenti_recenti, std::vector<fs::path>{a});

  const auto b = banco.in_attesa("b.stl", "b", Azione::Ricarica);
  remota("file_in_attesa");
  remota("contenuto_file", R"({"gettone":2})");
  EXPECT_EQ(banco.piattaforma.documenti_recenti, std::vector<fs::path>{a});
  EXPECT_EQ(banco.servizi.intake.percorso_corrente(), b);

  auto elenco = remota("recenti_elenco");
  EXPECT_EQ(elenco->risposta().stato, 200);
  EXPECT_EQ(elenco->risposta().tipo, "application/json");
  auto json = Json::parse(corpo(elenco));
  ASSERT_TRUE(json.is_array()) << corpo(elenco);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["numero"], 0);
  EXPECT_EQ(json[0]["nome"], "a.stl");
  const auto adesso = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_NEAR(json[0]["quando"].get<std::int64_t>(), adesso, 5);
}

TEST_F(Smistamento, SorveglianzaDallAperturaRicaricaSenzaRiavviarlaFinoANessunPercorso) {
  const auto a = banco.in_attesa("a.stl", "solid a");
  remota("file_in_attesa");
  remota("contenuto_file", R"({"gettone":1})");
  banco.piattaforma.esegui_posticipati();
  auto& osservazioni = banco.piattaforma.osservazioni;
  ASSERT_EQ(osservazioni.size(), 1u);
  auto* osservata = osservazioni[0];
  EXPECT_EQ(osservata->cartella, banco.cartella.percorso());
  const int portata_avanti = banco.piattaforma.principale.portata_avanti;
  auto& script = banco.piattaforma.principale.script_valutati;
  script.clear();

  // The file changes: after the quiet period and the size check it is queued again as a
  // reload and announced, without bringing the window forward.
  prova::scrivi_file(a, "solid a, di nuovo");
  osservata->gestore(piattaforma::EventoCartella{piattaforma::EventoCartella::Tipo::Modifica, {a}});
  for (int i = 0; i < 100 && script.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    banco.piattaforma.esegui_posticipati();
  }
  ASSERT_EQ(script, std::vector<std::string>{std::string(TESTO_NOTIFICA)});
  EXPECT_EQ(banco.piattaforma.principale.portata_avanti, portata_avanti);
  auto record = banco.servizi.intake.file_in_attesa();
  EXPECT_EQ(record["azione"], "ricarica");
  EXPECT_EQ(corpo(remota("contenuto_file", Json{{"gettone", record["gettone"]}}.dump())), "solid a, di nuovo");
  // The reload neither restarts the watch nor touches the recent documents.
  ASSERT_EQ(osservazioni.size(), 1u);
  EXPECT_EQ(osservazioni[0], osservata);
  EXPECT_EQ(banco.piattaforma.documenti_recenti, std::vector<fs::path>{a});

  remota("nessun_percorso");
  EXPECT_TRUE(osservazioni.empty());

  // A folder that cannot be watched: the page still gets the file, only the watch is missing.
  banco.piattaforma.errore_osservazione = "cartella non sorvegliabile";
  banco.in_attesa("b.stl", "solid b");
  record = banco.servizi.intake.file_in_attesa();
  EXPECT_EQ(corpo(remota("contenuto_file", Json{{"gettone", record["gettone"]}}.dump())), "solid b");
  EXPECT_TRUE(osservazioni.empty());
  EXPECT_FALSE(banco.servizi.sorvegliante.attiva());
}

TEST_F(Smistamento, ApriRecenteRimetteInCodaEPortaAvantiSulFiloUi) {
  const auto a = banco.in_attesa("a.stl", "a");
  remota("file_in_attesa");
  remota("contenuto_file", R"({"gettone":1})");
  banco.piattaforma.esegui_posticipati();
  auto& finestra = banco.piattaforma.principale;
  const int avanti = finestra.portata_avanti;
  finestra.script_valutati.clear();

  auto r = remota("apri_recente", R"({"numero":0})");
  EXPECT_EQ(r->risposta().stato, 200);
  EXPECT_EQ(corpo(r), "null");
  // Window work is posted to the UI thread, not done inside the command.
  EXPECT_EQ(finestra.portata_avanti, avanti);
  EXPECT_TRUE(finestra.script_valutati.empty());
  banco.piattaforma.esegui_posticipati();
  EXPECT_EQ(finestra.portata_avanti, avanti + 1);
  EXPECT_EQ(finestra.script_valutati, std::vector<std::string>{std::string(TESTO_NOTIFICA)});
  auto record = banco.servizi.intake.file_in_attesa();
  EXPECT_EQ(record["nome"], "a.stl");
  EXPECT_EQ(record["azione"], "apri");

  errore_atteso(remota("apri_recente", R"({"numero":7})"), "recente sconosciuto");
  errore_atteso(remota("apri_recente", R"({"numero":"0"})"));
  fs::remove(a);
  errore_atteso(remota("apri_recente", R"({"numero":0})"), "file-sparito");
}

TEST_F(Smistamento, ApriViewerNavigaOppureRiportaLErrore) {
  auto& finestra = banco.piattaforma.principale;
  auto r = banco.invia({.comando = "apri_viewer", .origine = L});
  EXPECT_EQ(corpo(r), "null");
  EXPECT_EQ(finestra.navigazioni, std::vector<std::string>{"https://www.tarno.example/viewer-3d/viewer?desktop=1"});

  finestra.errore_navigazione = "navigazione non riuscita";
  errore_atteso(banco.invia({.comando = "apri_viewer", .origine = L}), "navigazione non riuscita");
}

TEST(CanaleAsincrono, VerificaConnessioneRispondeDalPoolConFalse) {
  connessione::AmbienteCurl curl;
  Banco banco("http://127.0.0.1:" + std::to_string(porta_chiusa()) + "/api/health");
  auto r = banco.invia({.comando = "verifica_connessione", .origine = L});
  // The check gives up within its own total time; wait well beyond it before calling it lost.
  const auto risposta = r->risposta(3 * connessione::TEMPO_TOTALE);
  EXPECT_EQ(risposta.stato, 200);
  EXPECT_EQ(risposta.tipo, "application/json");
  EXPECT_EQ(testo_di(risposta.corpo), "false");
  EXPECT_EQ(prova::intestazione(risposta, "access-control-allow-origin"), L);
  EXPECT_NE(r->filo_risposta(), std::this_thread::get_id());
  EXPECT_EQ(r->risposte(), 1u);
}

}  // namespace
}  // namespace tarno::shell
