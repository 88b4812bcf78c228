// avanzamento through the channel: the indicator set on the calling window, the end-of-work
// notification and attention request only when the window clearly has no focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.hpp"

namespace tarno::shell {
namespace {

using prova::Banco;
using prova::testo_di;
using A = piattaforma::Finestra::Avanzamento;

const std::string V(prova::ORIGINE_VISORE);

std::shared_ptr<prova::RichiestaFinta> riporta(Banco& b, std::string corpo) {
  return b.invia({.comando = "avanzamento", .origine = V, .corpo = std::move(corpo)});
}

TEST(Avanzamento, EachReportSetsTheIndicatorAndAnswersNull) {
  Banco banco;
  struct Caso {
    std::string corpo;
    A stato;
    int valore;
  };
  const std::vector<Caso> casi = {
      {R"({"stato":"percento","valore":45.7,"finito":false})", A::Normale, 45},
      {R"({"stato":"percento","valore":150,"finito":false})", A::Normale, 100},
      {R"({"stato":"percento","valore":-5,"finito":false})", A::Normale, 0},
      {R"({"stato":"percento","valore":null,"finito":false})", A::Normale, 0},
      {R"({"stato":"percento","finito":false})", A::Normale, 0},
      {R"({"stato":"indeterminato","valore":30,"finito":false})", A::Indeterminato, 0},
      {R"({"stato":"nessuno","valore":null,"finito":false})", A::Nessuno, 0},
      {R"({"stato":"","finito":false})", A::Nessuno, 0},
      {R"({"stato":"Percento","valore":50,"finito":false})", A::Nessuno, 0},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.corpo);
    auto r = riporta(banco, c.corpo);
    EXPECT_EQ(r->risposta().stato, 200);
    EXPECT_EQ(testo_di(r->risposta().corpo), "null");
    ASSERT_FALSE(banco.piattaforma.principale.avanzamenti.empty());
    EXPECT_EQ(banco.piattaforma.principale.avanzamenti.back(), std::pair(c.stato, c.valore));
  }
  EXPECT_EQ(banco.piattaforma.principale.avanzamenti.size(), casi.size());
  // Without `finito` nobody asked about the focus, nobody was told.
  EXPECT_TRUE(banco.piattaforma.notifiche.empty());
  EXPECT_EQ(banco.piattaforma.principale.attenzioni, 0);
}

TEST(Avanzamento, ArgumentsThatCannotBeDecodedChangeNothing) {
  Banco banco;
  for (std::string corpo : {R"({"stato":"percento","valore":45})", R"({"valore":45,"finito":true})",
                            R"({"stato":1,"finito":true})", R"({"stato":"percento","valore":"45","finito":true})",
                            R"({"stato":"percento","valore":45,"finito":"true"})",
                            R"({"stato":"percento","valore":45,"finito":1})"}) {
    SCOPED_TRACE(corpo);
    auto r = riporta(banco, corpo);
    EXPECT_EQ(r->risposta().stato, 400);
    EXPECT_TRUE(testo_di(r->risposta().corpo).starts_with("\"argomento non valido: "));
  }
  EXPECT_TRUE(banco.piattaforma.principale.eventi.empty());
}

TEST(Avanzamento, TheEndOfWorkIsToldOnlyWhenTheWindowClearlyHasNoFocus) {
  struct Caso {
    const char* nome;
    std::expected<bool, std::string> fuoco;
    std::vector<std::string> eventi;
  };
  for (const auto& c : std::vector<Caso>{
           {"in background", false, {"avanzamento", "fuoco", "notifica", "attenzione"}},
           {"in front", true, {"avanzamento", "fuoco"}},
           {"cannot tell", std::unexpected("?"), {"avanzamento", "fuoco"}},
       }) {
    SCOPED_TRACE(c.nome);
    Banco banco;
    banco.piattaforma.principale.fuoco = c.fuoco;
    auto r = riporta(banco, R"({"stato":"nessuno","valore":null,"finito":true})");
    EXPECT_EQ(testo_di(r->risposta().corpo), "null");
    // The indicator goes first, then the question, then the notice and the attention request.
    EXPECT_EQ(banco.piattaforma.principale.eventi, c.eventi);
    EXPECT_EQ(banco.piattaforma.principale.avanzamenti.back(), std::pair(A::Nessuno, 0));
  }
}

TEST(Avanzamento, TheNotificationSpeaksTheUsersLanguage) {
  struct Caso {
    LinguaApp lingua;
    const char* corpo;
  };
  for (const auto& c : {Caso{LinguaApp::IT, "Il calcolo è finito."}, Caso{LinguaApp::EN, "The calculation is done."},
                        Caso{LinguaApp::DE, "Die Berechnung ist fertig."}, Caso{LinguaApp::FR, "Le calcul est terminé."}}) {
    SCOPED_TRACE(c.corpo);
    Banco banco("http://127.0.0.1:9/api/health", c.lingua);
    banco.piattaforma.principale.fuoco = false;
    riporta(banco, R"({"stato":"percento","valore":100,"finito":true})");
    ASSERT_EQ(banco.piattaforma.notifiche.size(), 1u);
    EXPECT_EQ(banco.piattaforma.notifiche[0], (std::pair<std::string, std::string>("Tarno 3D Viewer", c.corpo)));
    EXPECT_EQ(banco.piattaforma.principale.attenzioni, 1);
  }
}

}  // namespace
}  // namespace tarno::shell
