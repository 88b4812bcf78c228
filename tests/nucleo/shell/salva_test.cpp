// salva_modello through the channel: the checks answered before any dialog, the proposals the
// dialog gets, and the answer from the user's choice, with no worker held while the user decides.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "banco.hpp"

namespace tarno::shell {
namespace {

namespace fs = std::filesystem;
using prova::Banco;
using prova::testo_di;

const std::string V(prova::ORIGINE_VISORE);

class Salva : public ::testing::Test {
 protected:
  std::shared_ptr<prova::RichiestaFinta> salva(std::string corpo, std::optional<std::string> formato,
                                              bool grezzo = true) {
    piattaforma::Intestazioni h;
    if (formato) h.emplace_back("tarno-formato", *formato);
    return banco.invia({.comando = "salva_modello", .origine = V, .corpo = std::move(corpo), .grezzo = grezzo,
                        .intestazioni = std::move(h)});
  }
  void corrente(std::optional<fs::path> p) {
    std::lock_guard b(banco.servizi.stato.blocco);
    banco.servizi.stato.percorso_corrente = std::move(p);
  }
  Banco banco;
};

std::string risposta_testo(const std::shared_ptr<prova::RichiestaFinta>& r) {
  return testo_di(r->risposta(std::chrono::seconds(10)).corpo);
}

TEST_F(Salva, RefusalsComeBeforeAnyDialog) {
  struct Caso {
    std::optional<std::string> formato;
    std::string corpo;
    bool grezzo;
    std::string errore;
  };
  for (const auto& c : std::vector<Caso>{
           {std::nullopt, "x", true, "formato non ammesso"},
           {"step", "x", true, "formato non ammesso"},
           {"", "x", true, "formato non ammesso"},
           {"st\x01l", "x", true, "formato non ammesso"},
           {"stl", R"({"a":1})", false, "corpo non binario"},
           {"stl", "", true, "file non valido"},
           {"glb", "glTF\x02\x00\x00", true, "file non valido"},
       }) {
    SCOPED_TRACE(c.errore + " " + c.formato.value_or("(assente)"));
    auto r = salva(c.corpo, c.formato, c.grezzo);
    EXPECT_EQ(r->risposta().stato, 400);
    EXPECT_EQ(testo_di(r->risposta().corpo), "\"" + c.errore + "\"");
    EXPECT_EQ(r->risposte(), 1u);
  }
  EXPECT_TRUE(banco.piattaforma.dialoghi.empty());
}

TEST_F(Salva, DialogProposesTheModelsFolderAndStem) {
  corrente(banco.cartella / "Progetti" / "staffa.finale.step");
  auto r = salva("solid x", "STL");
  ASSERT_EQ(banco.piattaforma.dialoghi.size(), 1u);
  const auto& d = banco.piattaforma.dialoghi[0];
  EXPECT_EQ(d.cartella, banco.cartella / "Progetti");
  EXPECT_EQ(d.nome_file, "staffa.finale.stl");
  EXPECT_EQ(d.nome_filtro, "STL");
  EXPECT_EQ(d.estensione, "stl");
  EXPECT_EQ(r->risposte(), 0u);  // the user has not answered yet

  // After nessun_percorso the model on screen has no file: a generic name and no folder.
  banco.servizi.intake.nessun_percorso();
  salva("x", "3mf");
  ASSERT_EQ(banco.piattaforma.dialoghi.size(), 2u);
  EXPECT_EQ(banco.piattaforma.dialoghi[1].cartella, std::nullopt);
  EXPECT_EQ(banco.piattaforma.dialoghi[1].nome_file, "modello.3mf");
}

TEST_F(Salva, OpenDialogsHoldNoWorker) {
  // More dialogs waiting for the user than the pool has threads: the pool still runs work.
  for (int i = 0; i < 3; ++i) salva("x", "obj");
  ASSERT_EQ(banco.piattaforma.dialoghi.size(), 3u);
  std::promise<void> girato;
  banco.lavoratori.invia([&] { girato.set_value(); });
  EXPECT_EQ(girato.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Answering them later still answers each request once.
  for (auto& rispondi : banco.piattaforma.risposte_dialogo) rispondi(std::nullopt);
}

TEST_F(Salva, ChosenPathGetsTheExactBytesOffTheUiThread) {
  const std::string binario("glTF\x02\x00\x00\x00\x10\x00\x00\x00\x00\xff\x01\x02", 16);
  auto r = salva(binario, "glb");
  ASSERT_EQ(banco.piattaforma.risposte_dialogo.size(), 1u);
  const auto scelto = banco.cartella / "uscita.qualsiasi";  // the extension is the user's matter
  banco.piattaforma.risposte_dialogo[0](scelto);
  EXPECT_EQ(risposta_testo(r), "true");
  EXPECT_NE(r->filo_risposta(), std::this_thread::get_id());
  EXPECT_EQ(prova::leggi_file(scelto), binario);
  EXPECT_EQ(r->risposte(), 1u);
}

TEST_F(Salva, CancelAnswersFalseAndAFailedWriteTheText) {
  auto annullato = salva("x", "ply");
  auto fallito = salva("x", "ply");
  ASSERT_EQ(banco.piattaforma.risposte_dialogo.size(), 2u);
  banco.piattaforma.risposte_dialogo[0](std::nullopt);
  EXPECT_EQ(risposta_testo(annullato), "false");
  banco.piattaforma.risposte_dialogo[1](banco.cartella / "manca" / "m.ply");
  EXPECT_EQ(risposta_testo(fallito), "\"scrittura non riuscita\"");
  EXPECT_GE(fallito->risposta().stato, 400);
  EXPECT_FALSE(fs::exists(banco.cartella / "manca"));
}

}  // namespace
}  // namespace tarno::shell

namespace tarno::shell {
namespace {

// Bytes left in the page's process: the same checks by their count, then the page's process
// writes them into the sibling of the chosen file, and the rename follows.
TEST(SalvaDepositato, ThePagesProcessWritesIntoTheSiblingThenTheRenameAnswers) {
  Banco banco;
  const std::string id(32, 'a');
  const auto invia = [&](std::string formato, std::uint64_t byte, std::string_view inizio = {}) {
    return banco.invia({.comando = "salva_modello", .origine = V, .corpo = "",
                        .intestazioni = {{"content-type", "application/x-tarno-deposito"},
                                         {"tarno-deposito", id},
                                         {"tarno-byte", std::to_string(byte)},
                                         {"tarno-inizio", prova::inizio_deposito(std::to_string(byte), inizio)},
                                         {"tarno-formato", std::move(formato)}}});
  };
  EXPECT_EQ(testo_di(invia("stl", 0)->risposta().corpo), "\"file non valido\"");
  EXPECT_EQ(testo_di(invia("glb", 11)->risposta().corpo), "\"file non valido\"");
  EXPECT_EQ(testo_di(invia("step", 5)->risposta().corpo), "\"formato non ammesso\"");
  // A glb whose first bytes are not a glb's header: refused before any dialog, as a body is.
  EXPECT_EQ(testo_di(invia("glb", 20, "gltf")->risposta().corpo), "\"file non valido\"");
  EXPECT_TRUE(banco.piattaforma.dialoghi.empty());
  auto& finestra = banco.piattaforma.principale;
  // Each refusal has the page's process drop the bytes at once; so does a cancelled dialog.
  banco.piattaforma.esegui_posticipati();
  EXPECT_EQ(finestra.lasciati, std::vector<std::string>(4, id));
  auto annullato = invia("STL", 5);
  ASSERT_EQ(banco.piattaforma.risposte_dialogo.size(), 1u);
  banco.piattaforma.risposte_dialogo[0](std::nullopt);
  EXPECT_EQ(risposta_testo(annullato), "false");
  banco.piattaforma.esegui_posticipati();
  EXPECT_EQ(finestra.lasciati, std::vector<std::string>(5, id));
  // A real glb header passes to the dialog.
  const std::string glb("glTF\x02\0\0\0\x14\0\0\0", 12);
  auto buono = invia("glb", 20, glb);
  ASSERT_EQ(banco.piattaforma.risposte_dialogo.size(), 2u);
  banco.piattaforma.risposte_dialogo[1](std::nullopt);
  EXPECT_EQ(risposta_testo(buono), "false");
  banco.piattaforma.esegui_posticipati();
  EXPECT_EQ(finestra.lasciati, std::vector<std::string>(6, id));

  const auto scelto = banco.cartella / "staffa.stl";
  prova::scrivi_file(scelto, "vecchio contenuto");
  auto r = invia("STL", 5, "nuovo");
  ASSERT_EQ(banco.piattaforma.risposte_dialogo.size(), 3u);
  banco.piattaforma.risposte_dialogo[2](scelto);
  finestra.depositi[id] = prova::byte_di("nuovo");
  // The sibling is prepared on the pool; the write is queued on the UI thread.
  for (int i = 0; i < 200 && finestra.scritture.empty(); ++i) {
    banco.piattaforma.esegui_posticipati();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(finestra.scritture.size(), 1u);
  EXPECT_EQ(finestra.scritture[0].percorso.parent_path(), banco.cartella.percorso());
  EXPECT_NE(finestra.scritture[0].percorso, scelto);
  EXPECT_EQ(prova::leggi_file(scelto), "vecchio contenuto");  // nothing replaced yet
  finestra.completa_scritture();
  EXPECT_EQ(risposta_testo(r), "true");
  EXPECT_EQ(prova::leggi_file(scelto), "nuovo");
  banco.piattaforma.esegui_posticipati();
  EXPECT_EQ(finestra.lasciati.size(), 6u);  // written: the page's process dropped it itself
}

}  // namespace
}  // namespace tarno::shell
