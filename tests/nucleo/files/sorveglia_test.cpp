#include "tarno/files/sorveglia.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sistema_prova.hpp"
#include "tarno/prova/file.hpp"

namespace tarno::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Esito = Attese::Esito;

// A timeline in virtual milliseconds: signals at given moments, a file whose size is a function
// of the moment, and the channel closing at `chiusura`. Waiting moves the moment forward.
class Linea final : public Attese {
 public:
  Linea(std::vector<long> segnali, std::function<std::optional<std::uintmax_t>(long)> dimensione_a,
        long chiusura)
      : segnali_(segnali.begin(), segnali.end()), dimensione_a_(std::move(dimensione_a)), chiusura_(chiusura) {}

  Esito attendi_segnale(std::optional<milliseconds> limite) override {
    const long scadenza = limite ? ora + limite->count() : std::numeric_limits<long>::max();
    if (!segnali_.empty() && segnali_.front() <= scadenza) {
      ora = std::max(ora, segnali_.front());
      segnali_.pop_front();
      return Esito::Segnale;
    }
    if (chiusura_ <= scadenza) {
      ora = std::max(ora, chiusura_);
      return Esito::Chiuso;
    }
    ora = scadenza;
    return Esito::Scaduto;
  }
  bool dormi(milliseconds durata) override {
    ora += durata.count();
    return true;
  }
  std::optional<std::uintmax_t> dimensione(const fs::path&) override { return dimensione_a_(ora); }

  long ora = 0;

 private:
  std::deque<long> segnali_;
  std::function<std::optional<std::uintmax_t>(long)> dimensione_a_;
  long chiusura_;
};

// The moments at which the loop delivered, on a timeline with the product's timings.
std::vector<long> consegne(Linea& linea) {
  std::vector<long> momenti;
  ciclo_sorveglianza(linea, "/m/pezzo.stl", TempiSorveglianza{}, [&](const fs::path& p) {
    EXPECT_EQ(p, fs::path("/m/pezzo.stl"));
    momenti.push_back(linea.ora);
  });
  return momenti;
}

// A file written at the given moments: its size grows by 100 bytes at each.
std::function<std::optional<std::uintmax_t>(long)> scritto_a(std::vector<long> scritture) {
  return [scritture](long t) -> std::optional<std::uintmax_t> {
    std::uintmax_t byte = 0;
    for (long s : scritture)
      if (s <= t) byte += 100;
    return byte;
  };
}

TEST(CicloSorveglianza, UnaConsegnaPerRaffica) {
  struct Caso {
    const char* cosa;
    std::vector<long> segnali;
    std::function<std::optional<std::uintmax_t>(long)> dimensione;
    std::vector<long> attese;  // delivery moments
  };
  const std::vector<long> pezzi = {0, 300, 600, 900};
  std::vector<long> continua = {0};  // then a write every 200 ms from 1 s to 6 s
  for (long t = 1000; t <= 6000; t += 200) continua.push_back(t);
  const std::vector<Caso> casi = {
      {"one save: 800 ms of quiet, then two equal sizes 400 ms apart", {0}, scritto_a({0}), {1200}},
      {"chunks within 800 ms: one reload after the last", pezzi, scritto_a(pezzi), {900 + 1200}},
      {"many signals of one write are not counted", {0, 0, 0, 0, 10, 10}, scritto_a({0}), {10 + 1200}},
      {"two saves seconds apart: two reloads", {0, 5000}, scritto_a({0, 5000}), {1200, 6200}},
      {"truncated to 0 and left: none; written later: one", {0, 10000},
       [](long t) -> std::optional<std::uintmax_t> { return t < 10000 ? 0 : 50; }, {11200}},
      {"deleted: none; created again: one", {0, 10000},
       [](long t) -> std::optional<std::uintmax_t> {
         if (t < 10000) return std::nullopt;
         return 50;
       },
       {11200}},
      // After the quiet period the size changes within every attempt: the ten attempts fail
      // (until 800 + 10 x 400 ms), the pass is dropped, and the signals queued meanwhile start
      // the next one, which delivers once the writing has stopped.
      {"keeps changing for more than 4 s: not in that pass, once it settles", continua, scritto_a(continua),
       {6000 + 1200}},
      {"readable only now and then: never two equal readings", {0},
       [](long t) -> std::optional<std::uintmax_t> {
         if ((t / 400) % 2 == 0) return 10;
         return std::nullopt;
       },
       {}},
  };
  for (const auto& c : casi) {
    Linea linea(c.segnali, c.dimensione, 100000);
    EXPECT_EQ(consegne(linea), c.attese) << c.cosa;
  }
}

TEST(CicloSorveglianza, TentativiFalliti) {
  // Still changing until 4.7 s after the quiet period began: attempts 1 to 10 all fail.
  Linea fallisce({0}, [](long t) -> std::optional<std::uintmax_t> { return t < 4700 ? t / 100 + 1 : 99; }, 100000);
  EXPECT_TRUE(consegne(fallisce).empty());
  // Settled just in time for the tenth attempt (4.4 s to 4.8 s).
  Linea decima({0}, [](long t) -> std::optional<std::uintmax_t> { return t < 4400 ? t / 100 + 1 : 99; }, 100000);
  EXPECT_EQ(consegne(decima), std::vector<long>{4800});
}

TEST(CicloSorveglianza, ChiusoDuranteLaRafficaLaFinisceEPoiTermina) {
  // The watch was dropped 300 ms into the quiet period: that ends the burst, which is still
  // delivered after its stability attempt; then the thread ends (the loop returns).
  Linea linea({0}, scritto_a({0}), 300);
  EXPECT_EQ(consegne(linea), std::vector<long>{300 + 400});
  // Signals queued before the close are taken; a close without any ends at once.
  Linea vuota({}, scritto_a({}), 0);
  EXPECT_TRUE(consegne(vuota).empty());
}

TEST(FileCambiato, SoloSeEAncoraIlModelloCorrente) {
  struct Caso {
    std::optional<fs::path> corrente;
    bool ricaricato;
  };
  for (const auto& c : {Caso{"/m/pezzo.stl", true}, Caso{"/m/./pezzo.stl", true}, Caso{std::nullopt, false},
                        Caso{"/m/altro.stl", false}, Caso{"/m/Pezzo.stl", !prova::MAIUSCOLE_CONTANO}}) {
    std::vector<fs::path> ricaricati;
    Sponda sponda{[&] { return c.corrente; }, [&](fs::path p) { ricaricati.push_back(std::move(p)); }};
    file_cambiato(sponda, "/m/pezzo.stl");
    EXPECT_EQ(ricaricati.size(), c.ricaricato ? 1u : 0u) << (c.corrente ? c.corrente->string() : "none");
    if (c.ricaricato) {
      EXPECT_EQ(ricaricati.at(0), fs::path("/m/pezzo.stl"));
    }
  }
}

// ---- the watcher with its real threads and channel, on a test's own folder watch --------------

// Watches handed out by the watcher; the test makes them signal as the watch's thread would.
// Any thread.
class Osservazioni {
 public:
  struct Voce {
    fs::path cartella;
    fs::path nome;
    std::function<void()> segnale;
    bool attiva = true;
  };
  class Osservazione {
   public:
    Osservazione(Osservazioni& o, std::size_t indice) : o_(o), indice_(indice) {}
    Osservazione(const Osservazione&) = delete;
    Osservazione& operator=(const Osservazione&) = delete;
    ~Osservazione() {
      std::lock_guard b(o_.blocco_);
      o_.voci_[indice_].attiva = false;
      o_.voci_[indice_].segnale = nullptr;  // released with the watch, as the shell's is
    }

   private:
    Osservazioni& o_;
    std::size_t indice_;
  };

  OsservaCartella funzione() {
    return [this](const fs::path& cartella, const fs::path& nome,
                  std::function<void()> segnale) -> std::expected<std::shared_ptr<void>, std::string> {
      std::lock_guard b(blocco_);
      if (errore) return std::unexpected(*errore);
      voci_.push_back({cartella, nome, std::move(segnale)});
      return std::make_shared<Osservazione>(*this, voci_.size() - 1);
    };
  }
  // The entry at `percorso` changed: watch `i` signals, if it is still alive and the entry is the
  // one it watches.
  void riferisci(std::size_t i, const fs::path& percorso) {
    std::lock_guard b(blocco_);
    if (voci_.at(i).segnale && percorso.filename() == voci_.at(i).nome) voci_.at(i).segnale();
  }
  std::vector<Voce> voci() {
    std::lock_guard b(blocco_);
    return voci_;
  }
  std::optional<std::string> errore;  // set before use: watching fails

 private:
  std::mutex blocco_;
  std::vector<Voce> voci_;
};

// What reached the shell's side of the watcher. Any thread.
struct Ricariche {
  std::mutex blocco;
  std::condition_variable arrivata;
  std::vector<fs::path> percorsi;
  std::optional<fs::path> corrente;

  Sponda sponda() {
    return Sponda{[this] {
                    std::lock_guard b(blocco);
                    return corrente;
                  },
                  [this](fs::path p) {
                    std::lock_guard b(blocco);
                    percorsi.push_back(std::move(p));
                    arrivata.notify_all();
                  }};
  }
  std::size_t attendi(std::size_t quante, milliseconds limite = 10s) {
    std::unique_lock b(blocco);
    arrivata.wait_for(b, limite, [&] { return percorsi.size() >= quante; });
    return percorsi.size();
  }
};

const TempiSorveglianza BREVI{20ms, 10ms, 10};

TEST(Sorvegliante, OsservaLaCartellaERicaricaIlFileCorrente) {
  prova::CartellaProva cartella;
  const auto file = cartella / "pezzo.stl";
  prova::scrivi_file(file, "solid");
  Osservazioni osservazioni;
  Ricariche ricariche;
  ricariche.corrente = file;
  Sorvegliante s(osservazioni.funzione(), ricariche.sponda(), BREVI);

  s.avvia_sorveglianza(file);
  ASSERT_TRUE(s.attiva());
  ASSERT_EQ(osservazioni.voci().size(), 1u);
  EXPECT_EQ(osservazioni.voci()[0].cartella, cartella.percorso());
  osservazioni.riferisci(0, cartella / "altro.stl");
  osservazioni.riferisci(0, file);
  ASSERT_EQ(ricariche.attendi(1), 1u);
  EXPECT_EQ(ricariche.percorsi[0], file);

  // Another model replaces it: the first watch is dropped (its handler released) before the
  // second starts, and only one is active.
  const auto secondo = cartella / "secondo.stl";
  prova::scrivi_file(secondo, "solid 2");
  s.avvia_sorveglianza(secondo);
  auto voci = osservazioni.voci();
  ASSERT_EQ(voci.size(), 2u);
  EXPECT_FALSE(voci[0].attiva);
  EXPECT_FALSE(voci[0].segnale);
  EXPECT_TRUE(voci[1].attiva);

  s.ferma_sorveglianza();
  EXPECT_FALSE(s.attiva());
  EXPECT_FALSE(osservazioni.voci()[1].attiva);
}

TEST(Sorvegliante, SenzaNomeOCartellaOsservabileNienteESilenzio) {
  Osservazioni osservazioni;
  Ricariche ricariche;
  Sorvegliante s(osservazioni.funzione(), ricariche.sponda(), BREVI);
  for (const char* senza_nome : {"/", "/m/", "/m/..", "/m/."}) {
    s.avvia_sorveglianza(senza_nome);
    EXPECT_FALSE(s.attiva()) << senza_nome;
  }
  EXPECT_TRUE(osservazioni.voci().empty());

  // A failing folder watch leaves none, and the previous watch was stopped first.
  prova::CartellaProva cartella;
  s.avvia_sorveglianza(cartella / "a.stl");
  ASSERT_TRUE(s.attiva());
  osservazioni.errore = "cartella inesistente";
  s.avvia_sorveglianza("/non/esiste/b.stl");
  EXPECT_FALSE(s.attiva());
  EXPECT_FALSE(osservazioni.voci()[0].attiva);
}

TEST(Sorvegliante, CartellaRelativaResaAssolutaPercorsoTenutoComeDato) {
  prova::CartellaProva cartella;
  std::filesystem::create_directory(cartella / "sotto");
  prova::scrivi_file(cartella / "sotto" / "r.stl", "solid r");
  const auto prima = fs::current_path();
  fs::current_path(cartella.percorso());
  Osservazioni osservazioni;
  Ricariche ricariche;
  ricariche.corrente = fs::path("sotto/r.stl");
  {
    Sorvegliante s(osservazioni.funzione(), ricariche.sponda(), BREVI);
    s.avvia_sorveglianza("sotto/r.stl");
    s.avvia_sorveglianza("r2.stl");  // no folder part: the current folder
    const auto voci = osservazioni.voci();
    ASSERT_EQ(voci.size(), 2u);
    EXPECT_EQ(voci[0].cartella, fs::current_path() / "sotto");
    EXPECT_EQ(voci[1].cartella, fs::current_path());
    s.avvia_sorveglianza("sotto/r.stl");
    osservazioni.riferisci(2, fs::current_path() / "sotto" / "r.stl");
    ASSERT_EQ(ricariche.attendi(1), 1u);
    EXPECT_EQ(ricariche.percorsi[0], fs::path("sotto/r.stl"));
  }
  fs::current_path(prima);
}

TEST(Sorvegliante, DistruttoAttendeLaConsegnaInCorsoEPoiPiuNessuna) {
  prova::CartellaProva cartella;
  const auto file = cartella / "pezzo.stl";
  prova::scrivi_file(file, "solid");
  Osservazioni osservazioni;
  std::atomic<int> entrate = 0, uscite = 0;
  Sponda lenta{[&] { return std::optional<fs::path>(file); },
               [&](fs::path) {
                 ++entrate;
                 std::this_thread::sleep_for(200ms);
                 ++uscite;
               }};
  {
    Sorvegliante s(osservazioni.funzione(), lenta, BREVI);
    s.avvia_sorveglianza(file);
    osservazioni.riferisci(0, file);
    for (int i = 0; i < 500 && entrate == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(entrate, 1);
  }
  EXPECT_EQ(uscite, 1);  // the destructor waited for it

  // A watch dropped during its burst finishes the burst; a watcher destroyed meanwhile makes
  // the thread end without delivering.
  entrate = 0;
  {
    Sorvegliante s(osservazioni.funzione(), lenta, TempiSorveglianza{20ms, 300ms, 10});
    s.avvia_sorveglianza(file);
    osservazioni.riferisci(1, file);
    std::this_thread::sleep_for(60ms);  // into the first 300 ms wait of the attempts
  }
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(entrate, 0);
}

}  // namespace
}  // namespace tarno::files
