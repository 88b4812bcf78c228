/*
 * Runs osserva_con_inotify against real temporary folders and checks which reports reach its
 * handler. The tests build a shared registry, give the watch a handler made from it, change the
 * disk and wait on the registry, because reports arrive on another thread. The registry's use
 * count doubles as a probe for release: back at 1, no handler is held any longer.
 */
#include "osservazione.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarno/prova/file.hpp"
#include "tarno/prova/registro_cartella.hpp"

namespace tarno::piattaforma::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Tipo = EventoCartella::Tipo;

using Registro = ::tarno::prova::RegistroCartella;
using ::tarno::prova::evento;

TEST(OsservazioneInotify, RiferisceLeVociDellaCartellaConTipoEPercorsoCompleto) {
  prova::CartellaProva cartella;
  fs::create_directory(cartella / "sotto");
  auto registro = std::make_shared<Registro>();
  auto o = osserva_con_inotify(cartella.percorso(), Registro::gestore(registro));
  ASSERT_TRUE(o) << o.error();

  const auto pezzo = cartella / "pezzo.stl";
  prova::scrivi_file(pezzo, "solid");
  ASSERT_TRUE(registro->attendi(evento(Tipo::Creazione, pezzo)));
  ASSERT_TRUE(registro->attendi(evento(Tipo::Modifica, pezzo)));

  // A save through a temporary sibling renamed onto the name: a modification for each name.
  const auto temporaneo = cartella / ".pezzo.stl.tmp";
  prova::scrivi_file(temporaneo, "solid 2");
  ASSERT_TRUE(registro->attendi(evento(Tipo::Creazione, temporaneo)));
  // The waits after the rename start from this index. Otherwise the Modifica of the first write to
  // pezzo would satisfy the first of them at once.
  const auto prima_del_nome = registro->copia().size();
  fs::rename(temporaneo, pezzo);
  ASSERT_TRUE(registro->attendi(evento(Tipo::Modifica, pezzo), prima_del_nome));
  ASSERT_TRUE(registro->attendi(evento(Tipo::Modifica, temporaneo), prima_del_nome));  // renamed away

  // Written inside a sub-folder: nothing about that file reaches the folder's watch.
  prova::scrivi_file(cartella / "sotto" / "pezzo.stl", "x");
  // The removal is also a marker: inotify delivers events in order, so once it is reported,
  // whatever the sub-folder write caused is already in the registry for the loop below.
  fs::remove(pezzo);
  ASSERT_TRUE(registro->attendi(evento(Tipo::Rimozione, pezzo)));
  for (const auto& r : registro->copia()) {
    ASSERT_TRUE(r) << r.error();
    for (const auto& p : r->percorsi) EXPECT_EQ(p.parent_path(), cartella.percorso()) << p;
  }
  {
    // The watch is still live and its handler may append, hence the lock while reading fili.
    std::lock_guard b(registro->blocco);
    for (auto f : registro->fili) EXPECT_NE(f, std::this_thread::get_id());
  }

  // Dropped: the thread has ended and the handler is released before the destructor returns;
  // later changes reach nobody.
  o->reset();
  EXPECT_EQ(registro.use_count(), 1);
  const auto quanti = registro->copia().size();
  prova::scrivi_file(pezzo, "solid 3");
  // Silence cannot be waited for, so a stray report gets 100 ms to show up before the counts are
  // compared.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(registro->copia().size(), quanti);
}

TEST(OsservazioneInotify, NomiInByteGrezzi) {
  prova::CartellaProva cartella;
  auto registro = std::make_shared<Registro>();
  auto o = osserva_con_inotify(cartella.percorso(), Registro::gestore(registro));
  ASSERT_TRUE(o) << o.error();
  const auto latino1 = cartella / "\xe9t\xe9.stl";  // not valid UTF-8
  prova::scrivi_file(latino1, "solid");
  // The match is on the exact path, so a name converted on the way would time out here.
  EXPECT_TRUE(registro->attendi(evento(Tipo::Creazione, latino1)));
}

TEST(OsservazioneInotify, CartellaMancanteONonCartellaRifiutata) {
  prova::CartellaProva cartella;
  prova::scrivi_file(cartella / "file.stl", "x");
  auto registro = std::make_shared<Registro>();
  for (const auto& p : {cartella / "manca", cartella / "file.stl"}) {
    auto o = osserva_con_inotify(p, Registro::gestore(registro));
    EXPECT_FALSE(o) << p;
  }
  EXPECT_EQ(registro.use_count(), 1);  // the refused handlers are not kept
}

TEST(OsservazioneInotify, CartellaRimossaLoDiceEPoiTace) {
  prova::CartellaProva radice;
  const auto cartella = radice / "modelli";
  fs::create_directory(cartella);
  auto registro = std::make_shared<Registro>();
  auto o = osserva_con_inotify(cartella, Registro::gestore(registro));
  ASSERT_TRUE(o) << o.error();
  fs::remove_all(cartella);
  EXPECT_TRUE(registro->attendi(evento(Tipo::Rimozione, cartella)));
  // Besides the removal an error report must arrive: the lambda matches a report that holds no
  // event.
  EXPECT_TRUE(registro->attendi([](const RapportoCartella& r) { return !r; }));
  o->reset();  // still stops at once
  EXPECT_EQ(registro.use_count(), 1);
}

TEST(OsservazioneInotify, CartellaRelativaRiferitaConPercorsiAssoluti) {
  prova::CartellaProva cartella;
  fs::create_directory(cartella / "rel");
  // The working directory belongs to the whole process, so it is put back right after the call,
  // before an assertion can leave the test early.
  const auto prima = fs::current_path();
  fs::current_path(cartella.percorso());
  auto registro = std::make_shared<Registro>();
  auto o = osserva_con_inotify("rel", Registro::gestore(registro));
  fs::current_path(prima);
  ASSERT_TRUE(o) << o.error();
  // The old working directory is back by now, so the absolute path awaited below depends on "rel"
  // having been resolved when the watch started.
  prova::scrivi_file(cartella / "rel" / "a.stl", "x");
  EXPECT_TRUE(registro->attendi(evento(Tipo::Creazione, cartella / "rel" / "a.stl")));
}

}  // namespace
}  // namespace tarno::piattaforma::gtk
