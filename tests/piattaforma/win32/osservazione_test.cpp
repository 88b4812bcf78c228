// The folder watch on ReadDirectoryChangesW against real folders, and the open model's watcher of
// the core over it: a burst of writes, after its quiet period, is one reload.
#include "osservazione.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aiuti.hpp"
#include "tarno/files/sorveglia.hpp"
#include "tarno/prova/registro_cartella.hpp"

namespace tarno::piattaforma::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Tipo = EventoCartella::Tipo;
using prova::CartellaProva;
using prova::scrivi_file;

using Registro = ::tarno::prova::RegistroCartella;
using ::tarno::prova::evento;

TEST(OsservazioneRdcw, RiferisceLeVociDellaCartellaConTipoEPercorsoCompleto) {
  CartellaProva cartella;
  fs::create_directory(cartella / "sotto");
  auto registro = std::make_shared<Registro>();
  auto o = osserva_con_rdcw(cartella.percorso(), Registro::gestore(registro));
  ASSERT_TRUE(o) << o.error();

  const auto pezzo = cartella / L"pezzo \u00E8.stl";
  scrivi_file(pezzo, "solid");
  ASSERT_TRUE(registro->attendi(evento(Tipo::Creazione, pezzo)));
  ASSERT_TRUE(registro->attendi(evento(Tipo::Modifica, pezzo)));

  // A save through a temporary sibling renamed onto the name: a modification for each name.
  const auto temporaneo = cartella / "~pezzo.tmp";
  scrivi_file(temporaneo, "solid 2");
  ASSERT_TRUE(registro->attendi(evento(Tipo::Creazione, temporaneo)));
  const auto prima_del_nome = registro->quanti();
  ASSERT_TRUE(::MoveFileExW(temporaneo.c_str(), pezzo.c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(registro->attendi(evento(Tipo::Modifica, pezzo), prima_del_nome));
  ASSERT_TRUE(registro->attendi(evento(Tipo::Modifica, temporaneo), prima_del_nome));

  // Written inside a sub-folder: nothing about that file reaches the folder's watch.
  scrivi_file(cartella / "sotto" / "pezzo.stl", "x");
  fs::remove(pezzo);
  ASSERT_TRUE(registro->attendi(evento(Tipo::Rimozione, pezzo)));
  {
    std::lock_guard b(registro->blocco);
    for (const auto& r : registro->rapporti) {
      ASSERT_TRUE(r) << r.error();
      for (const auto& p : r->percorsi) {
        EXPECT_EQ(p.parent_path(), cartella.percorso()) << p;
        EXPECT_NE(p.filename(), fs::path("sotto") / "pezzo.stl");
      }
    }
    for (auto f : registro->fili) EXPECT_NE(f, std::this_thread::get_id());
  }

  // Dropped: the thread has ended and the handler is released before the destructor returns;
  // later changes reach nobody.
  o->reset();
  EXPECT_EQ(registro.use_count(), 1);
  const auto quanti = registro->quanti();
  scrivi_file(pezzo, "solid 3");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(registro->quanti(), quanti);
}

TEST(OsservazioneRdcw, CartellaMancanteONonCartellaRifiutata) {
  CartellaProva cartella;
  scrivi_file(cartella / "file.stl", "x");
  auto registro = std::make_shared<Registro>();
  for (const auto& p : {cartella / "manca", cartella / "file.stl"}) {
    auto o = osserva_con_rdcw(p, Registro::gestore(registro));
    EXPECT_FALSE(o) << p;
  }
  EXPECT_EQ(registro.use_count(), 1);  // the refused handlers are not kept
}

TEST(OsservazioneRdcw, CartellaRelativaRiferitaConPercorsiAssoluti) {
  CartellaProva cartella;
  fs::create_directory(cartella / "rel");
  const auto prima = fs::current_path();
  fs::current_path(cartella.percorso());
  auto registro = std::make_shared<Registro>();
  auto o = osserva_con_rdcw("rel", Registro::gestore(registro));
  fs::current_path(prima);
  ASSERT_TRUE(o) << o.error();
  scrivi_file(cartella / "rel" / "a.stl", "x");
  EXPECT_TRUE(registro->attendi(evento(Tipo::Creazione, cartella / "rel" / "a.stl")));
}

// The core's watcher of the open model with the product's timings over this watch: a file written
// in pieces, and a save by rename onto its name, each reload it once, after the quiet period.
TEST(SorveglianteSuRdcw, UnaRafficaUnaRicaricaDopoLaQuiete) {
  CartellaProva cartella;
  const auto modello = cartella / "staffa.stl";
  scrivi_file(modello, "solid staffa");
  std::mutex blocco;
  std::condition_variable arrivata;
  std::vector<std::chrono::steady_clock::time_point> ricariche;
  files::Sponda sponda{
      [&] { return std::optional<fs::path>(modello); },
      [&](fs::path p) {
        EXPECT_EQ(p, modello);
        std::lock_guard b(blocco);
        ricariche.push_back(std::chrono::steady_clock::now());
        arrivata.notify_all();
      }};
  files::Sorvegliante sorvegliante(osserva_file(&osserva_con_rdcw), sponda);
  sorvegliante.avvia_sorveglianza(modello);
  ASSERT_TRUE(sorvegliante.attiva());

  auto attendi = [&](std::size_t n) {
    std::unique_lock b(blocco);
    return arrivata.wait_for(b, 15s, [&] { return ricariche.size() >= n; });
  };
  // Five pieces 100 ms apart, each inside the quiet period of the one before.
  std::string contenuto = "solid staffa\n";
  for (int i = 0; i < 5; ++i) {
    contenuto += "facet " + std::to_string(i) + "\n";
    scrivi_file(modello, contenuto);
    std::this_thread::sleep_for(100ms);
  }
  const auto ultimo = std::chrono::steady_clock::now() - 100ms;
  ASSERT_TRUE(attendi(1));
  {
    std::lock_guard b(blocco);
    EXPECT_GE(ricariche[0] - ultimo, 800ms);  // not before the quiet period has passed
  }
  // Another file of the folder, and a name differing only in letter case, cause nothing.
  scrivi_file(cartella / "altro.stl", "x");
  scrivi_file(cartella / "STAFFA.STL.tmp", "x");
  // A CAD program's save: a temporary sibling renamed onto the name.
  const auto temporaneo = cartella / "~staffa.tmp";
  scrivi_file(temporaneo, contenuto + "endsolid\n");
  ASSERT_TRUE(::MoveFileExW(temporaneo.c_str(), modello.c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(attendi(2));
  std::this_thread::sleep_for(2500ms);  // a second reload of either burst would have come by now
  std::lock_guard b(blocco);
  EXPECT_EQ(ricariche.size(), 2u);
}

}  // namespace
}  // namespace tarno::piattaforma::win32
