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

namespace tarno::piattaforma::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Tipo = EventoCartella::Tipo;

// Every report of one watch, in order, and the thread it came on. Any thread.
struct Registro {
  std::mutex blocco;
  std::condition_variable arrivato;
  std::vector<RapportoCartella> rapporti;
  std::vector<std::thread::id> fili;

  // The handler: holds the registry through a shared_ptr, so that a test can see it released.
  static GestoreCartella gestore(const std::shared_ptr<Registro>& r) {
    return [r](RapportoCartella rapporto) {
      std::lock_guard b(r->blocco);
      r->rapporti.push_back(std::move(rapporto));
      r->fili.push_back(std::this_thread::get_id());
      r->arrivato.notify_all();
    };
  }
  // Waits until a report from the `dal`-th on satisfies `cerca` (true) or 5 s pass (false).
  template <typename F>
  bool attendi(F cerca, std::size_t dal = 0) {
    std::unique_lock b(blocco);
    return arrivato.wait_for(b, 5s, [&] {
      for (std::size_t i = dal; i < rapporti.size(); ++i)
        if (cerca(rapporti[i])) return true;
      return false;
    });
  }
  std::vector<RapportoCartella> copia() {
    std::lock_guard b(blocco);
    return rapporti;
  }
};

auto evento(Tipo tipo, fs::path percorso) {
  return [tipo, percorso](const RapportoCartella& r) {
    return r && r->tipo == tipo && r->percorsi == std::vector<fs::path>{percorso};
  };
}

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
  const auto prima_del_nome = registro->copia().size();
  fs::rename(temporaneo, pezzo);
  ASSERT_TRUE(registro->attendi(evento(Tipo::Modifica, pezzo), prima_del_nome));
  ASSERT_TRUE(registro->attendi(evento(Tipo::Modifica, temporaneo), prima_del_nome));  // renamed away

  // Written inside a sub-folder: nothing about that file reaches the folder's watch.
  prova::scrivi_file(cartella / "sotto" / "pezzo.stl", "x");
  fs::remove(pezzo);
  ASSERT_TRUE(registro->attendi(evento(Tipo::Rimozione, pezzo)));
  for (const auto& r : registro->copia()) {
    ASSERT_TRUE(r) << r.error();
    for (const auto& p : r->percorsi) EXPECT_EQ(p.parent_path(), cartella.percorso()) << p;
  }
  {
    std::lock_guard b(registro->blocco);
    for (auto f : registro->fili) EXPECT_NE(f, std::this_thread::get_id());
  }

  // Dropped: the thread has ended and the handler is released before the destructor returns;
  // later changes reach nobody.
  o->reset();
  EXPECT_EQ(registro.use_count(), 1);
  const auto quanti = registro->copia().size();
  prova::scrivi_file(pezzo, "solid 3");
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
  EXPECT_TRUE(registro->attendi([](const RapportoCartella& r) { return !r; }));
  o->reset();  // still stops at once
  EXPECT_EQ(registro.use_count(), 1);
}

TEST(OsservazioneInotify, CartellaRelativaRiferitaConPercorsiAssoluti) {
  prova::CartellaProva cartella;
  fs::create_directory(cartella / "rel");
  const auto prima = fs::current_path();
  fs::current_path(cartella.percorso());
  auto registro = std::make_shared<Registro>();
  auto o = osserva_con_inotify("rel", Registro::gestore(registro));
  fs::current_path(prima);
  ASSERT_TRUE(o) << o.error();
  prova::scrivi_file(cartella / "rel" / "a.stl", "x");
  EXPECT_TRUE(registro->attendi(evento(Tipo::Creazione, cartella / "rel" / "a.stl")));
}

}  // namespace
}  // namespace tarno::piattaforma::gtk
