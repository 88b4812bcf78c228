// Which file-chooser requests get a file handed over from disk: only one whose accepted types
// name an armed id, once, within its minute. Requests with the shell's type that it does not
// answer are cancelled; everything else is the page's own and gets a dialog.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "tarno/prova/file.hpp"

#include "consegne.hpp"

namespace tarno::piattaforma::gtk {
namespace {

using namespace std::chrono_literals;
using Tipi = std::vector<std::string>;

const std::string ID = "0123456789abcdef0123456789abcdef";
const std::string TIPO = std::string(Consegne::PREFISSO_TIPO) + ID;

TEST(Consegne, SoloLaRichiestaCheNominaLIdUnaVolta) {
  const auto t0 = Consegne::Orologio::time_point{} + 1h;
  Consegne c;
  int presi = 0;
  c.arma(ID, "/modelli/a.stl", [&] { ++presi; }, t0);
  // della_shell: not answered, yet never to be shown as a dialog with the shell's filter.
  struct Caso {
    const char* cosa;
    Tipi tipi;
    bool della_shell;
  };
  for (const auto& caso : {Caso{"the viewer's own input", {".stl", ".step"}, false},
                           Caso{"no accept at all", {}, false},
                           Caso{"the id without the prefix", {ID}, false},
                           Caso{"another id", {std::string(Consegne::PREFISSO_TIPO) + "ffff"}, true},
                           Caso{"the id among other types", {"model/stl", TIPO}, true},
                           Caso{"the bare prefix", {std::string(Consegne::PREFISSO_TIPO)}, true}}) {
    SCOPED_TRACE(caso.cosa);
    EXPECT_FALSE(c.ritira(caso.tipi, t0).has_value());
    EXPECT_EQ(Consegne::della_shell(caso.tipi), caso.della_shell);
  }
  EXPECT_EQ(presi, 0);
  auto ritiro = c.ritira(Tipi{TIPO}, t0);
  ASSERT_TRUE(ritiro.has_value());
  EXPECT_EQ(ritiro->percorso, std::filesystem::path("/modelli/a.stl"));
  ritiro->preso();
  EXPECT_EQ(presi, 1);
  EXPECT_FALSE(c.ritira(Tipi{TIPO}, t0).has_value());  // taken: a second request is cancelled
}

TEST(Consegne, UnIdNonRitiratoScadeEIPiuVecchiCedonoIlPosto) {
  const auto t0 = Consegne::Orologio::time_point{} + 1h;
  Consegne c;
  c.arma(ID, "/a.stl", {}, t0);
  EXPECT_FALSE(c.ritira(Tipi{TIPO}, t0 + Consegne::DURATA).has_value());
  EXPECT_EQ(c.armate(), 0u);

  for (std::size_t i = 0; i <= Consegne::MASSIMO; ++i)
    c.arma("id" + std::to_string(i), "/f" + std::to_string(i), {}, t0 + std::chrono::seconds(i));
  EXPECT_EQ(c.armate(), Consegne::MASSIMO);
  auto tipo = [](std::size_t i) { return Tipi{std::string(Consegne::PREFISSO_TIPO) + "id" + std::to_string(i)}; };
  EXPECT_FALSE(c.ritira(tipo(0), t0 + 10s).has_value());
  EXPECT_EQ(c.ritira(tipo(Consegne::MASSIMO), t0 + 10s)->percorso, std::filesystem::path("/f" + std::to_string(Consegne::MASSIMO)));
}

}  // namespace
}  // namespace tarno::piattaforma::gtk

namespace tarno::piattaforma::gtk {
namespace {

// The page gets its File only while the path still names the file the shell opened and read for
// it: replaced by another of the same size (or rewritten) in between, the hand-over fails as a
// lapsed one does, so a model's File never holds other bytes than those read for it.
TEST(Consegne, IlFileSoloSeIlPercorsoNominaAncoraIlFileAperto) {
  prova::CartellaProva d;
  const auto t0 = Consegne::Orologio::time_point{} + 1h;
  const auto p = d / "m.stl";
  auto arma = [&](Consegne& c) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    c.arma(ID, p, [] {}, t0, std::make_shared<const sistema::FileAperto>(fd));
  };
  struct Caso {
    const char* cosa;
    std::function<void()> cambia;
    bool consegnato;
  };
  for (const auto& caso : std::vector<Caso>{
           {"unchanged", [] {}, true},
           {"replaced by one of the same size",
            [&] {
              prova::scrivi_file(d / "altro", "BBBB");
              std::filesystem::rename(d / "altro", p);
            },
            false},
           {"rewritten in place",
            [&] {
              std::this_thread::sleep_for(20ms);
              prova::scrivi_file(p, "CCCC");
            },
            false},
           {"removed", [&] { std::filesystem::remove(p); }, false}}) {
    SCOPED_TRACE(caso.cosa);
    prova::scrivi_file(p, "AAAA");
    Consegne c;
    arma(c);
    caso.cambia();
    EXPECT_EQ(c.ritira(Tipi{TIPO}, t0).has_value(), caso.consegnato);
    EXPECT_EQ(c.armate(), 0u);
  }
}

}  // namespace
}  // namespace tarno::piattaforma::gtk
