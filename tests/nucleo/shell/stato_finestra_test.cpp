// The window-state file: tolerant reading, the exact format, the geometry brought back onto the
// connected screens, the atomic save.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>


#include "tarno/prova/file.hpp"
#include "tarno/shell/limite_browser.hpp"
#include "tarno/shell/stato_finestra.hpp"

namespace {

namespace fs = std::filesystem;
using tarno::piattaforma::Rettangolo;
using tarno::piattaforma::StatoFinestra;
using namespace tarno::shell;

bool uguali(const StatoFinestra& a, const StatoFinestra& b) {
  return a.x == b.x && a.y == b.y && a.larghezza == b.larghezza && a.altezza == b.altezza &&
         a.posizione == b.posizione && a.massimizzata == b.massimizzata && a.schermo_intero == b.schermo_intero;
}

std::string mostra(const StatoFinestra& s) { return serializza_stato_finestra(s) + (s.posizione ? "" : "(no position)"); }

TEST(StatoFinestra, LetturaTollerante) {
  struct Caso {
    const char* testo;
    std::optional<StatoFinestra> atteso;
  };
  const Caso casi[] = {
      {R"({"x":10,"y":20,"larghezza":1100,"altezza":700,"massimizzata":false,"schermo_intero":false})",
       StatoFinestra{10, 20, 1100, 700, true, false, false}},
      {R"({"x":-50,"y":0,"larghezza":900,"altezza":600,"massimizzata":true})",
       StatoFinestra{-50, 0, 900, 600, true, true, false}},
      // A wrong type is a missing value; the rest still counts.
      {R"({"x":10,"y":20,"larghezza":1100,"altezza":700,"massimizzata":"si","schermo_intero":[1]})",
       StatoFinestra{10, 20, 1100, 700, true, false, false}},
      {R"({"x":"10","y":20,"larghezza":1100.5,"altezza":700,"massimizzata":1})",
       StatoFinestra{0, 0, 0, 0, false, false, false}},
      // Out of an int's range, zero or negative sizes: no size.
      {R"({"x":10,"y":20,"larghezza":4294967296,"altezza":700})", StatoFinestra{10, 20, 0, 0, true, false, false}},
      {R"({"larghezza":0,"altezza":700,"schermo_intero":true})", StatoFinestra{0, 0, 0, 0, false, false, true}},
      {R"({"larghezza":-3,"altezza":-3})", StatoFinestra{}},
      {"{}", StatoFinestra{}},
      // Not an object: no saved state at all.
      {"[]", std::nullopt},
      {"null", std::nullopt},
      {R"({"x": 1, )", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : casi) {
    const auto letto = leggi_stato_finestra(c.testo);
    ASSERT_EQ(letto.has_value(), c.atteso.has_value()) << c.testo;
    if (letto) {
      EXPECT_TRUE(uguali(*letto, *c.atteso)) << c.testo << " → " << mostra(*letto);
    }
  }
}

TEST(StatoFinestra, FormatoEAndataERitorno) {
  const StatoFinestra s{-7, 30, 1100, 700, true, true, false};
  EXPECT_EQ(serializza_stato_finestra(s),
            "{\n  \"x\": -7,\n  \"y\": 30,\n  \"larghezza\": 1100,\n  \"altezza\": 700,\n"
            "  \"massimizzata\": true,\n  \"schermo_intero\": false\n}\n");
  const auto letto = leggi_stato_finestra(serializza_stato_finestra(s));
  ASSERT_TRUE(letto);
  EXPECT_TRUE(uguali(*letto, s));
  // No position known (a Wayland session): none written, none read back.
  const StatoFinestra senza{0, 0, 1100, 700, false, false, true};
  EXPECT_EQ(serializza_stato_finestra(senza),
            "{\n  \"larghezza\": 1100,\n  \"altezza\": 700,\n"
            "  \"massimizzata\": false,\n  \"schermo_intero\": true\n}\n");
  const auto letto_senza = leggi_stato_finestra(serializza_stato_finestra(senza));
  ASSERT_TRUE(letto_senza);
  EXPECT_TRUE(uguali(*letto_senza, senza)) << mostra(*letto_senza);
}

TEST(StatoFinestra, SulloSchermo) {
  const MisureFinestra m{1400, 900, 800, 560};
  // One 1920×1080 screen with a 32-pixel panel on top; a second one to its right, smaller.
  const std::vector<Rettangolo> due = {{0, 32, 1920, 1048}, {1920, 0, 1280, 1024}};
  struct Caso {
    const char* cosa;
    StatoFinestra stato;
    StatoFinestra atteso;
  };
  const Caso casi[] = {
      {"inside: unchanged", {100, 100, 1100, 700, true, false, false}, {100, 100, 1100, 700, true, false, false}},
      {"on the second screen: stays there", {2000, 100, 1000, 700, true, false, false},
       {2000, 100, 1000, 700, true, false, false}},
      {"half off the right edge: moved in", {1700, 500, 1100, 700, true, false, false},
       {1920, 324, 1100, 700, true, false, false}},
      {"under the panel: moved down", {100, 0, 1100, 700, true, false, false}, {100, 32, 1100, 700, true, false, false}},
      {"on an unplugged screen: centred on the primary", {-3000, 200, 1000, 600, true, false, false},
       {460, 256, 1000, 600, true, false, false}},
      {"as large as an int, far away: the primary's size, maximised",
       {-100000, -100000, 2147483647, 2147483647, true, false, false}, {0, 32, 1920, 1048, true, true, false}},
      {"larger than its screen: cut and maximised", {2000, 0, 1500, 900, true, false, false},
       {1920, 0, 1280, 900, true, true, false}},
      {"below the minimum: grown", {10, 40, 200, 100, true, false, false}, {10, 40, 800, 560, true, false, false}},
      {"no size: the first start's size, centred", {10, 40, 0, 0, true, true, false}, {10, 40, 1400, 900, false, true, false}},
      {"no position: size only", {0, 0, 1100, 700, false, false, true}, {0, 0, 1100, 700, false, false, true}},
  };
  for (const auto& c : casi) {
    const auto s = sullo_schermo(c.stato, due, m);
    EXPECT_TRUE(uguali(s, c.atteso)) << c.cosa << ": " << mostra(s);
  }
  // With no screen known, the size rules hold and the position is dropped.
  const auto senza = sullo_schermo({5, 5, 100, 100, true, false, false}, {}, m);
  EXPECT_TRUE(uguali(senza, {5, 5, 800, 560, false, false, false})) << mostra(senza);
  // A screen smaller than the minimum: the minimum wins, at the screen's corner.
  const std::vector<Rettangolo> piccolo = {{0, 0, 640, 480}};
  const auto s = sullo_schermo({100, 100, 700, 500, true, false, false}, piccolo, m);
  EXPECT_TRUE(uguali(s, {0, 0, 800, 560, true, true, false})) << mostra(s);
}

TEST(StatoFinestra, SalvaECarica) {
  tarno::prova::CartellaProva tmp;
  const fs::path cartella = tmp.percorso() / "config" / "app";
  EXPECT_FALSE(carica_stato_finestra(cartella));
  EXPECT_FALSE(carica_stato_finestra(std::nullopt));
  const StatoFinestra s{60, 50, 900, 640, true, false, false};
  ASSERT_TRUE(salva_stato_finestra(cartella, s));
  auto letto = carica_stato_finestra(cartella);
  ASSERT_TRUE(letto);
  EXPECT_TRUE(uguali(*letto, s));
  // Only the file remains: the temporary sibling is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(cartella), fs::directory_iterator{}), 1);
  // A damaged file reads as no saved state.
  std::ofstream(cartella / FILE_STATO_FINESTRA) << "{\"x\": 1, ";
  EXPECT_FALSE(carica_stato_finestra(cartella));
}

TEST(LimiteBrowser, UnaConsegnaSenzaGestoOgniIntervallo) {
  LimiteBrowser limite;
  const auto t0 = LimiteBrowser::Orologio::time_point{} + std::chrono::hours(1);
  using std::chrono::milliseconds;
  EXPECT_TRUE(limite.ammetti(false, t0));
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(limite.ammetti(false, t0 + milliseconds(700 * i))) << i;
  // The user's own clicks always pass, and do not move the window of the limit.
  EXPECT_TRUE(limite.ammetti(true, t0 + milliseconds(100)));
  EXPECT_TRUE(limite.ammetti(true, t0 + milliseconds(200)));
  EXPECT_FALSE(limite.ammetti(false, t0 + LimiteBrowser::INTERVALLO - milliseconds(1)));
  EXPECT_TRUE(limite.ammetti(false, t0 + LimiteBrowser::INTERVALLO));
  EXPECT_FALSE(limite.ammetti(false, t0 + LimiteBrowser::INTERVALLO + milliseconds(1)));
}

}  // namespace
