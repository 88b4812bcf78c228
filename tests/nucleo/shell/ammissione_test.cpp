// Who may call which command: the grant table on its own, and through the channel, where a
// refused call must neither read its body nor run anything.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "banco.hpp"
#include "tarno/shell/configurazione.hpp"

namespace tarno::shell {
namespace {

using prova::Invio;
using prova::ORIGINE_LOCALE;
using prova::ORIGINE_VISORE;

const std::set<std::string, std::less<>> LOCALI = {"apri_viewer", "verifica_connessione"};

const Ammissione AMMISSIONE{std::string(ORIGINE_VISORE)};

TEST(Ammissione, PaginaLocaleSoloIDueComandiLocaliIlVisoreGliAltri) {
  for (const auto& c : comandi()) {
    SCOPED_TRACE(std::string(c.nome));
    const bool locale = LOCALI.contains(c.nome);
    EXPECT_EQ(AMMISSIONE.decidi(c.nome, "main", std::string(ORIGINE_LOCALE)),
              locale ? Ammissione::Esito::Ammessa : Ammissione::Esito::Rifiutata);
    EXPECT_EQ(AMMISSIONE.decidi(c.nome, "main", std::string(ORIGINE_VISORE)),
              locale ? Ammissione::Esito::Rifiutata : Ammissione::Esito::Ammessa);
  }
}

TEST(Ammissione, PaginaLocaleSottoLHostDelleRisorseDelMotore) {
  const Ammissione host{std::string(ORIGINE_VISORE), "https://tarno.localhost"};
  for (const auto& c : comandi()) {
    SCOPED_TRACE(std::string(c.nome));
    const bool locale = LOCALI.contains(c.nome);
    EXPECT_EQ(host.decidi(c.nome, "main", std::string("https://tarno.localhost")),
              locale ? Ammissione::Esito::Ammessa : Ammissione::Esito::Rifiutata);
    // The asset scheme's origin is no page of that engine's; nor is plain http on the host.
    for (const char* altra : {"tarno://localhost", "http://tarno.localhost", "https://tarno.localhost:444"})
      EXPECT_EQ(host.decidi(c.nome, "main", std::string(altra)), Ammissione::Esito::Rifiutata) << altra;
    EXPECT_EQ(host.decidi(c.nome, "main", std::string(ORIGINE_VISORE)),
              locale ? Ammissione::Esito::Rifiutata : Ammissione::Esito::Ammessa);
  }
}

TEST(Ammissione, AltreOriginiRifiutateOvunque) {
  const std::vector<std::optional<std::string>> origini = {
      std::nullopt,
      "",
      "null",
      "https://www.tarno.example:8443",
      "http://www.tarno.example",
      "https://altro.tarno.example",
      "https://tarno.example",
      "https://www.tarno.example.attacco.example",
      "https://www.tarno.exampl",
      "https://www.tarno.example/",
      "tarno://localhost:8080",
      "tarno://altro",
      "ipc://localhost",
      "http://ipc.localhost",
      "https://localhost",
  };
  for (const auto& origine : origini) {
    for (const auto& c : comandi()) {
      SCOPED_TRACE(origine.value_or("(nessuna)") + " " + std::string(c.nome));
      EXPECT_EQ(AMMISSIONE.decidi(c.nome, "main", origine), Ammissione::Esito::Rifiutata);
    }
  }
}

TEST(Ammissione, SoloLaFinestraMain) {
  for (std::string finestra : {"Main", "MAIN", "main ", " main", "", "secondaria", "main2", "*"}) {
    for (const auto& c : comandi()) {
      SCOPED_TRACE(finestra + " " + std::string(c.nome));
      const std::string origine(LOCALI.contains(c.nome) ? ORIGINE_LOCALE : ORIGINE_VISORE);
      EXPECT_EQ(AMMISSIONE.decidi(c.nome, finestra, origine), Ammissione::Esito::Rifiutata);
    }
  }
}

TEST(Ammissione, NomiNonEsattiNonAmmessi) {
  struct Caso {
    std::string comando;
    std::string_view origine;
  };
  for (const auto& caso : {Caso{"File_In_Attesa", ORIGINE_VISORE}, Caso{"FILE_IN_ATTESA", ORIGINE_VISORE},
                           Caso{"Apri_Viewer", ORIGINE_LOCALE}, Caso{"apri_tutto", ORIGINE_VISORE},
                           Caso{"plugin:event|listen", ORIGINE_VISORE}, Caso{"", ORIGINE_VISORE}}) {
    SCOPED_TRACE(caso.comando);
    EXPECT_EQ(AMMISSIONE.decidi(caso.comando, "main", std::string(caso.origine)),
              Ammissione::Esito::Sconosciuta);
  }
}

// --- through the channel ----------------------------------------------------------------------

class AmmissioneCanale : public ::testing::Test {
 protected:
  void SetUp() override {
    modello = banco.in_attesa("a.stl", "solid");
    banco.piattaforma.esegui_posticipati();
    // A model on screen, so that a refused nessun_percorso would show.
    std::lock_guard b(banco.servizi.stato.blocco);
    banco.servizi.stato.percorso_corrente = modello;
  }
  // Nothing ran: the file is still pending under the first token, the current path is kept,
  // and the window was neither navigated nor touched.
  void niente_eseguito() {
    EXPECT_EQ(banco.servizi.intake.percorso_corrente(), modello);
    EXPECT_TRUE(banco.piattaforma.principale.navigazioni.empty());
    auto record = banco.servizi.intake.file_in_attesa();
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["gettone"], 1);
  }
  prova::Banco banco;
  std::filesystem::path modello;
};

TEST_F(AmmissioneCanale, ChiamateRifiutateNonLeggonoIlCorpoENonEseguonoNulla) {
  const std::string V(ORIGINE_VISORE), L(ORIGINE_LOCALE);
  const std::vector<Invio> rifiutate = {
      {.comando = "file_in_attesa", .origine = L},
      {.comando = "file_in_attesa", .origine = "https://www.tarno.example:8443"},
      {.comando = "file_in_attesa", .origine = "http://www.tarno.example"},
      {.comando = "file_in_attesa", .origine = "https://altro.example"},
      {.comando = "file_in_attesa", .origine = "null"},
      {.comando = "file_in_attesa", .origine = std::nullopt},
      {.comando = "file_in_attesa", .origine = V, .finestra = "secondaria"},
      {.comando = "File_In_Attesa", .origine = V},
      {.comando = "%66ile_in_attesa", .origine = V},
      {.comando = "apri_tutto", .origine = V},
      {.comando = "nessun_percorso", .origine = L},
      {.comando = "nessun_percorso", .origine = std::nullopt},
      {.comando = "apri_viewer", .origine = V},
      {.comando = "apri_viewer", .origine = L, .finestra = "altra"},
      {.comando = "verifica_connessione", .origine = V},
      {.comando = "file_in_attesa", .origine = V, .metodo = "GET"},
      {.comando = "nessun_percorso", .origine = V, .metodo = "PUT"},
      {.comando = "file_in_attesa", .origine = V, .metodo = "post"},
      {.comando = "apri_viewer", .origine = L, .metodo = "HEAD"},
      // Admitted by the table, but not made by the shell's invocation function.
      {.comando = "file_in_attesa", .origine = V, .firmata = false},
      {.comando = "nessun_percorso", .origine = V, .intestazioni = {{"tarno-invocazione", "0123456789abcdef0123456789abcdee"}}, .firmata = false},
      {.comando = "nessun_percorso", .origine = V, .intestazioni = {{"tarno-invocazione", ""}}, .firmata = false},
      {.comando = "nessun_percorso", .origine = V, .intestazioni = {{"tarno-invocazione", "0123456789abcdef"}}, .firmata = false},
      {.comando = "apri_viewer", .origine = L, .firmata = false},
  };
  for (const auto& invio : rifiutate) {
    SCOPED_TRACE(invio.metodo + " " + invio.comando + " da " + invio.origine.value_or("(nessuna)") + " in " +
                 invio.finestra);
    auto r = banco.invia(invio);
    EXPECT_EQ(r->letture_corpo(), 0);
    ASSERT_EQ(r->risposte(), 1u);
    const auto risposta = r->risposta();
    EXPECT_GE(risposta.stato, 400);
    EXPECT_EQ(risposta.tipo, "application/json");
    auto testo = Json::parse(prova::testo_di(risposta.corpo), nullptr, false);
    EXPECT_TRUE(testo.is_string()) << prova::testo_di(risposta.corpo);
    EXPECT_NE(prova::intestazione(risposta, "access-control-allow-origin"), std::optional<std::string>("*"));
  }
  EXPECT_EQ(banco.piattaforma.esegui_posticipati(), 0);
  niente_eseguito();
}

TEST_F(AmmissioneCanale, OptionsRispondeConLOrigineEsatta) {
  for (std::string origine : {std::string(ORIGINE_VISORE), std::string(ORIGINE_LOCALE)}) {
    SCOPED_TRACE(origine);
    auto r = banco.invia({.comando = "file_in_attesa", .origine = origine, .metodo = "OPTIONS"});
    EXPECT_EQ(r->letture_corpo(), 0);
    ASSERT_EQ(r->risposte(), 1u);
    const auto risposta = r->risposta();
    EXPECT_EQ(risposta.stato, 204);
    EXPECT_TRUE(risposta.corpo.empty());
    EXPECT_EQ(prova::intestazione(risposta, "access-control-allow-origin"), origine);
    auto metodi = prova::intestazione(risposta, "access-control-allow-methods");
    ASSERT_TRUE(metodi.has_value());
    EXPECT_NE(metodi->find("POST"), std::string::npos);
    // The raw-body commands send these beside their bytes.
    auto intestazioni = prova::intestazione(risposta, "access-control-allow-headers");
    ASSERT_TRUE(intestazioni.has_value());
    for (auto nome : {"content-type", "tarno-chiave", "tarno-formato"})
      EXPECT_NE(intestazioni->find(nome), std::string::npos) << nome;
  }
  for (std::optional<std::string> origine : {std::optional<std::string>("null"), std::optional<std::string>()}) {
    auto r = banco.invia({.comando = "file_in_attesa", .origine = origine, .metodo = "OPTIONS"});
    EXPECT_FALSE(prova::intestazione(r->risposta(), "access-control-allow-origin").has_value());
  }
  niente_eseguito();
}

TEST_F(AmmissioneCanale, RispostaAmmessaPortaLOrigineDelChiamante) {
  auto remota = banco.invia({.comando = "file_in_attesa", .origine = std::string(ORIGINE_VISORE)});
  EXPECT_EQ(remota->letture_corpo(), 1);
  EXPECT_EQ(remota->risposta().stato, 200);
  EXPECT_EQ(prova::intestazione(remota->risposta(), "access-control-allow-origin"), std::string(ORIGINE_VISORE));

  auto locale = banco.invia({.comando = "apri_viewer", .origine = std::string(ORIGINE_LOCALE)});
  EXPECT_EQ(locale->risposta().stato, 200);
  EXPECT_EQ(prova::intestazione(locale->risposta(), "access-control-allow-origin"), std::string(ORIGINE_LOCALE));
  EXPECT_EQ(banco.piattaforma.principale.navigazioni,
            std::vector<std::string>{banco.servizi.indirizzi.visore});
}

}  // namespace
}  // namespace tarno::shell
