// The rules both backends follow with a request of the command channel: the call built from the
// engine's facts, and the answer of a request dropped unanswered.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarno/protocollo.hpp"
#include "tarno/shell/richiesta.hpp"

namespace tarno::shell {
namespace {

TEST(Richiesta, IlComandoSoloDallIndirizzoDelCanale) {
  struct Caso {
    std::string_view indirizzo, comando;
  };
  for (const auto& [indirizzo, comando] : {
           Caso{"ipc://localhost/apri_file", "apri_file"},
           Caso{"ipc://localhost/cache_leggi?x=1#f", "cache_leggi"},  // query and fragment are no part
           Caso{"ipc://localhost/nome%20strano", "nome%20strano"},    // as the engine wrote it, undecoded
           Caso{"ipc://localhost/", ""},
           Caso{"ipc://localhost/a/b", "a/b"},
           Caso{"IPC://localhost/apri_file", "apri_file"},  // the scheme in any case
           Caso{"ipc://altro/apri_file", ""},
           Caso{"ipc://localhost:1/apri_file", ""},
           Caso{"ipc://utente@localhost/apri_file", ""},
           Caso{"https://localhost/apri_file", ""},
           Caso{"tarno://localhost/apri_file", ""},
           Caso{"ipc:apri_file", ""},
           Caso{"", ""},
       }) {
    EXPECT_EQ(chiamata_di(indirizzo, "main", "POST", {}).comando, comando) << indirizzo;
  }
}

TEST(Richiesta, IntestazioniInMinuscoloEOrigineDallaSuaIntestazione) {
  const auto c = chiamata_di("ipc://localhost/salva_modello", "main", "POST",
                             {{"Content-Type", "application/json"},
                              {"ORIGIN", "https://www.tarno.example"},
                              {"Tarno-Invocazione", "AbC"}});
  EXPECT_EQ(c.comando, "salva_modello");
  EXPECT_EQ(c.etichetta_finestra, "main");
  EXPECT_EQ(c.metodo, "POST");
  ASSERT_TRUE(c.origine);
  EXPECT_EQ(*c.origine, "https://www.tarno.example");
  // Names lower-cased, values as the engine gave them, in the engine's order.
  EXPECT_EQ(c.intestazioni, (piattaforma::Intestazioni{{"content-type", "application/json"},
                                                       {"origin", "https://www.tarno.example"},
                                                       {std::string(protocollo::INTESTAZIONE_INVOCAZIONE), "AbC"}}));
}

TEST(Richiesta, SenzaOrigineNessunaOrigineEMetodoPredefinito) {
  const auto c = chiamata_di("ipc://localhost/x", "", "", {{"content-type", "text/plain"}});
  EXPECT_FALSE(c.origine);  // never a fallback: admission refuses a call without one
  EXPECT_EQ(c.metodo, "GET");
  // "null" (a data: frame) is an origin the engine gave, kept as it is for admission to refuse.
  EXPECT_EQ(chiamata_di("ipc://localhost/x", "main", "POST", {{"Origin", "null"}}).origine, "null");
  // Repeated: the last one counts, as both engines' header lists gave it before.
  EXPECT_EQ(chiamata_di("ipc://localhost/x", "main", "POST", {{"origin", "https://a.example"}, {"Origin", "https://b.example"}})
                .origine,
            "https://b.example");
}

TEST(Richiesta, SenzaRispostaRisponde500ConUnTestoJson) {
  const auto r = risposta_mancata();
  EXPECT_EQ(r.stato, 500);
  EXPECT_EQ(r.tipo, protocollo::TIPO_JSON);
  EXPECT_EQ(std::string(r.corpo.begin(), r.corpo.end()), "\"comando senza risposta\"");
  EXPECT_TRUE(r.intestazioni.empty());
}

}  // namespace
}  // namespace tarno::shell
