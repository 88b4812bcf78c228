// Model bytes in the page's own process, as the channel drives them: large reads handed to the
// page's memory when the page and its process can take them (a model as its File and its bytes
// read, its effects only once both arrived), writes of deposited bytes through the entry's
// temporary file, one at a time, with cache_scrivi's checks and texts unchanged, and deposits a
// command answered without writing dropped at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "banco.hpp"
#include "tarno/files/cache.hpp"
#include "tarno/files/scrittura.hpp"

namespace tarno::shell {
namespace {

namespace fs = std::filesystem;
using prova::testo_di;

const std::string V(prova::ORIGINE_VISORE);
constexpr auto ATTESA = std::chrono::seconds(5);
const std::string ID_A(32, 'a');
const std::string ID_B(32, 'b');

class Memoria : public ::testing::Test {
 protected:
  void SetUp() override { finestra.memoria = true; }

  fs::path voce(std::string_view chiave) {
    return banco.servizi.cartella_cache->percorso() / *files::nome_in_cache(chiave);
  }
  std::shared_ptr<prova::RichiestaFinta> leggi(std::string chiave, bool pagina_con_memoria = true) {
    piattaforma::Intestazioni h;
    if (pagina_con_memoria) h.emplace_back("tarno-memoria", "1");
    return banco.invia({.comando = "cache_leggi", .origine = V, .corpo = Json{{"chiave", chiave}}.dump(),
                        .intestazioni = std::move(h)});
  }
  // cache_scrivi naming a deposit; the content type comes first, as the engine sends it.
  std::shared_ptr<prova::RichiestaFinta> deposita(std::optional<std::string> chiave, std::string id,
                                                  std::string byte) {
    const auto contenuto = finestra.depositi.contains(id) ? testo_di(finestra.depositi[id]) : std::string();
    piattaforma::Intestazioni h{{"content-type", "application/x-tarno-deposito"},
                                {"tarno-inizio", prova::inizio_deposito(byte, contenuto)},
                                {"tarno-deposito", std::move(id)},
                                {"tarno-byte", std::move(byte)}};
    if (chiave) h.emplace_back("tarno-chiave", *chiave);
    return banco.invia({.comando = "cache_scrivi", .origine = V, .corpo = "", .intestazioni = std::move(h)});
  }
  static std::string testo(const std::shared_ptr<prova::RichiestaFinta>& r) {
    return testo_di(r->risposta(ATTESA).corpo);
  }

  prova::Banco banco;
  prova::FinestraFinta& finestra = banco.piattaforma.principale;
};

TEST_F(Memoria, RecordGrandeLettoNellaMemoriaDellaPaginaSoloSeEssaELaSuaPaginaPossono) {
  const std::string chiave = "grande";
  fs::create_directories(voce(chiave).parent_path());
  prova::scrivi_file(voce(chiave), std::string(protocollo::RISPOSTA_IN_MEMORIA_MAX + 1, 'x'));

  auto r = leggi(chiave);
  EXPECT_EQ(r->risposta().tipo, protocollo::TIPO_FILE);
  ASSERT_EQ(finestra.in_memoria.size(), 1u);
  const auto& porto = finestra.in_memoria[0];
  EXPECT_EQ(Json::parse(testo(r)), (Json{{"id", porto.id},
                                         {"byte", protocollo::RISPOSTA_IN_MEMORIA_MAX + 1},
                                         {"buffer", true},
                                         {"via", "memoria"},
                                         {"errore", "assente"}}));
  EXPECT_EQ(porto.id.size(), 32u);
  // The entry's own open file goes to the page's process, checked already.
  EXPECT_EQ(porto.percorso, voce(chiave));
  EXPECT_EQ(porto.byte, protocollo::RISPOSTA_IN_MEMORIA_MAX + 1);
  EXPECT_TRUE(finestra.porti.empty());

  // The page did not say it can (no extension in its document), or its process cannot: the
  // file goes as before, as a File the engine reads.
  finestra.in_memoria.clear();
  leggi(chiave, false);
  finestra.memoria = false;
  leggi(chiave, true);
  EXPECT_TRUE(finestra.in_memoria.empty());
  EXPECT_EQ(finestra.porti.size(), 2u);

  // The file cannot be handed over: the cache's own answer.
  finestra.memoria = true;
  finestra.porgere = false;
  auto assente = leggi(chiave);
  EXPECT_GE(assente->risposta().stato, 400);
  EXPECT_EQ(testo(assente), R"("assente")");

  // A record answered in memory anyway never takes this road.
  finestra.porgere = true;
  finestra.in_memoria.clear();
  prova::scrivi_file(voce("piccolo"), "pochi byte");
  EXPECT_EQ(testo(leggi("piccolo")), "pochi byte");
  EXPECT_TRUE(finestra.in_memoria.empty());
}

TEST_F(Memoria, DepositoScrittoDallaPaginaNelTemporaneoPoiRinominato) {
  const std::string chiave = "modello: uno ~";
  const auto byte = prova::byte_di(std::string("\x00\x10\x80\xff pacchetto", 14));
  finestra.depositi[ID_A] = byte;
  auto r = deposita(chiave, ID_A, std::to_string(byte.size()));
  // Nothing answered before the page's process wrote: the write is handed to the UI thread.
  EXPECT_EQ(r->risposte(), 0u);
  ASSERT_TRUE(banco.attendi_scritture(1));
  ASSERT_EQ(finestra.scritture.size(), 1u);
  // The entry's temporary file of this write, created and kept open here, named by no one else.
  EXPECT_TRUE(finestra.scritture[0].percorso.string().starts_with(files::percorso_temporaneo(voce(chiave)).string() + "-"));
  EXPECT_EQ(finestra.scritture[0].byte, byte.size());
  EXPECT_FALSE(fs::exists(voce(chiave)));
  const auto temporaneo = finestra.scritture[0].percorso;

  finestra.completa_scritture();
  EXPECT_EQ(r->risposta(ATTESA).stato, 200);
  EXPECT_EQ(testo(r), "null");
  EXPECT_EQ(prova::leggi_file(voce(chiave)), testo_di(byte));
  EXPECT_FALSE(fs::exists(temporaneo));
}

TEST_F(Memoria, DepositoConIControlliETestiDiCacheScrivi) {
  struct Caso {
    std::optional<std::string> chiave;
    std::string byte;
    std::string testo;
  };
  for (const auto& caso : {Caso{std::nullopt, "3", "chiave mancante"}, Caso{"caf\xc3\xa9", "3", "chiave mancante"},
                           Caso{"", "3", "chiave non valida"}, Caso{"k\t", "3", "chiave non valida"},
                           Caso{std::string(257, 'k'), "3", "chiave non valida"},
                           Caso{"k", std::to_string(files::VALORE_MAX_BYTE + 1), "troppo-grande"}}) {
    SCOPED_TRACE(caso.testo);
    auto r = deposita(caso.chiave, ID_A, caso.byte);
    banco.piattaforma.esegui_posticipati();
    EXPECT_GE(r->risposta(ATTESA).stato, 400);
    EXPECT_EQ(testo(r), "\"" + caso.testo + "\"");
    // Refused before the write: the page's process drops the deposit now, not when it lapses.
    EXPECT_EQ(finestra.lasciati, std::vector<std::string>{ID_A});
    finestra.lasciati.clear();
  }
  EXPECT_TRUE(finestra.scritture.empty());  // nothing was asked of the page's process

  // Exactly the largest value is accepted (the page's process is then asked to write it, and
  // drops the deposit itself once written).
  deposita("k", ID_A, std::to_string(files::VALORE_MAX_BYTE));
  EXPECT_TRUE(banco.attendi_scritture(1));
  EXPECT_EQ(finestra.scritture.size(), 1u);
  EXPECT_TRUE(finestra.lasciati.empty());
}

// A model over the threshold reaches the page as its File from disk and, under the same id, as
// its bytes read into the page's memory. Its effects (current model, recent files, watch) wait
// for both: a read that failed (the file cut short meanwhile) changes nothing, in either order.
TEST_F(Memoria, ModelloGrandeComeFileEByteLettiConGliEffettiDopoEntrambi) {
  const auto modello = [&](std::string nome) {
    const auto p = banco.cartella / nome;
    prova::crea_file_sparso(p, protocollo::RISPOSTA_IN_MEMORIA_MAX + 1);
    banco.servizi.intake.consegna_file({p}, Azione::Apri);
    banco.invia({.comando = "file_in_attesa", .origine = V, .corpo = "{}"});
    return p;
  };
  const auto contenuto = [&](int gettone, bool pagina_con_memoria = true) {
    piattaforma::Intestazioni h;
    if (pagina_con_memoria) h.emplace_back("tarno-memoria", "1");
    return banco.invia({.comando = "contenuto_file", .origine = V,
                        .corpo = Json{{"gettone", gettone}}.dump(), .intestazioni = std::move(h)});
  };
  const auto correnti = [&] { return banco.servizi.recenti.istantanea().voci.size(); };

  const auto primo = modello("primo.stl");
  auto r = contenuto(1);
  ASSERT_EQ(finestra.in_memoria.size(), 1u);
  ASSERT_EQ(finestra.porti.size(), 1u);
  const auto& letto = finestra.in_memoria[0];
  EXPECT_EQ(finestra.porti[0], std::make_pair(letto.id, primo));
  EXPECT_EQ(letto.percorso, primo);
  EXPECT_EQ(letto.byte, protocollo::RISPOSTA_IN_MEMORIA_MAX + 1);
  EXPECT_EQ(Json::parse(testo(r)), (Json{{"id", letto.id},
                                         {"byte", protocollo::RISPOSTA_IN_MEMORIA_MAX + 1},
                                         {"buffer", false},
                                         {"via", "memoria"},
                                         {"errore", "file non leggibile"}}));
  finestra.prendi(0);
  EXPECT_FALSE(banco.servizi.intake.percorso_corrente().has_value());
  EXPECT_EQ(correnti(), 0u);
  finestra.leggi(0, true);
  EXPECT_EQ(banco.servizi.intake.percorso_corrente(), primo);
  EXPECT_EQ(correnti(), 1u);
  EXPECT_EQ(banco.piattaforma.documenti_recenti, std::vector<fs::path>{primo});

  // The read failed: the File taken or not, before or after, nothing changes.
  modello("tagliato.stl");
  contenuto(2);
  finestra.leggi(1, false);
  finestra.prendi(1);
  modello("tagliato-dopo.stl");
  contenuto(3);
  finestra.prendi(2);
  finestra.leggi(2, false);
  EXPECT_EQ(banco.servizi.intake.percorso_corrente(), primo);
  EXPECT_EQ(correnti(), 1u);

  // Read first, taken after: the effects come with the second.
  const auto ultimo = modello("ultimo.stl");
  contenuto(4);
  finestra.leggi(3, true);
  EXPECT_EQ(banco.servizi.intake.percorso_corrente(), primo);
  finestra.prendi(3);
  EXPECT_EQ(banco.servizi.intake.percorso_corrente(), ultimo);
  EXPECT_EQ(correnti(), 2u);

  // A page that did not say it can take the bytes gets the File alone, as before.
  modello("senza.stl");
  EXPECT_EQ(Json::parse(testo(contenuto(5, false))).value("via", ""), "");
  EXPECT_EQ(finestra.in_memoria.size(), 4u);
  EXPECT_EQ(finestra.porti.size(), 5u);
}

TEST_F(Memoria, DepositoMalFormatoRifiutatoDalCanale) {
  for (const auto& [id, byte] : std::vector<std::pair<std::string, std::string>>{
           {"abc", "3"}, {std::string(32, 'A'), "3"}, {std::string(31, 'a') + "g", "3"}, {ID_A, ""},
           {ID_A, "-3"}, {ID_A, "3x"}, {ID_A, "+3"}, {ID_A, "99999999999999999999"}}) {
    SCOPED_TRACE(id + " " + byte);
    auto r = deposita("k", id, byte);
    EXPECT_EQ(r->risposta().stato, 400);
    EXPECT_EQ(testo(r), R"("corpo non valido per cache_scrivi")");
  }
  banco.piattaforma.esegui_posticipati();
  EXPECT_TRUE(finestra.scritture.empty());
}

TEST_F(Memoria, ScritturaNonRiuscitaLasciaLaVoceComEraENessunTemporaneo) {
  const std::string chiave = "k";
  fs::create_directories(voce(chiave).parent_path());
  prova::scrivi_file(voce(chiave), "prima");
  // The page's process has no such deposit (taken already, lapsed, or another size).
  finestra.depositi[ID_A] = prova::byte_di("dieci byte");
  auto r = deposita(chiave, ID_A, "3");
  ASSERT_TRUE(banco.attendi_scritture(1));
  finestra.completa_scritture();
  EXPECT_GE(r->risposta(ATTESA).stato, 400);
  EXPECT_EQ(testo(r), R"("scrittura non riuscita")");
  EXPECT_EQ(prova::leggi_file(voce(chiave)), "prima");
  // No temporary file left beside the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(voce(chiave).parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Memoria, UnaScritturaAllaVoltaNellOrdineDArrivo) {
  finestra.depositi[ID_A] = prova::byte_di("primo");
  finestra.depositi[ID_B] = prova::byte_di("secondo");
  auto primo = deposita("k", ID_A, "5");
  auto secondo = deposita("k", ID_B, "7");
  ASSERT_TRUE(banco.attendi_scritture(1));
  // One write at a time, in arrival order: the second waits until the first has answered.
  ASSERT_EQ(finestra.scritture.size(), 1u);
  EXPECT_EQ(finestra.scritture[0].id, ID_A);
  finestra.completa_scritture();
  EXPECT_EQ(testo(primo), "null");
  for (int i = 0; i < 100 && finestra.scritture.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    banco.piattaforma.esegui_posticipati();
  }
  ASSERT_EQ(finestra.scritture.size(), 1u);
  EXPECT_EQ(finestra.scritture[0].id, ID_B);
  EXPECT_EQ(secondo->risposte(), 0u);
  finestra.completa_scritture();
  EXPECT_EQ(testo(secondo), "null");
  EXPECT_EQ(prova::leggi_file(voce("k")), "secondo");
}

}  // namespace
}  // namespace tarno::shell
