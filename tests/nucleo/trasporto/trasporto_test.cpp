// The module of model bytes: a file is opened once, never waiting on a FIFO, and everything that
// reaches the page comes from that open file; the road follows the size and what the page can
// take; writes go prepare → fill → complete one at a time in the order asked, from bytes held
// here or from a deposit in the page's process, into the open file the command prepared.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "finti.hpp"
#include "tarno/trasporto/trasporto.hpp"

namespace tarno::trasporto {
namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::leggi_file;
using prova::scrivi_file;

static_assert(prende_deposito("cache_scrivi") && prende_deposito("salva_modello"));
static_assert(!prende_deposito("cache_leggi") && !prende_deposito("cache") && !prende_deposito("") &&
              !prende_deposito("salva_modello "));

TEST(ApriDaLeggere, OnlyARegularFileWithinTheCeilingAndNeverWaitingOnAFifo) {
  CartellaProva d;
  scrivi_file(d / "a.stl", "12345");
  const bool fifo = prova::crea_fifo(d / "fifo.stl");  // no writer: a blocking open would wait
  fs::create_directory(d / "cartella.stl");
  struct Caso {
    fs::path percorso;
    std::uint64_t massimo;
    std::optional<ErroreApertura> errore;
  };
  std::vector<Caso> casi{Caso{d / "a.stl", 5, std::nullopt}, Caso{d / "a.stl", 4, ErroreApertura::TroppoGrande},
                         Caso{d / "cartella.stl", 5, ErroreApertura::NonLeggibile},
                         Caso{d / "manca.stl", 5, ErroreApertura::NonLeggibile}};
  if (fifo) casi.push_back(Caso{d / "fifo.stl", 5, ErroreApertura::NonLeggibile});
  for (const auto& c : casi) {
    SCOPED_TRACE(c.percorso.string());
    auto esito = std::async(std::launch::async, [&] { return apri_da_leggere(c.percorso, c.massimo); });
    ASSERT_EQ(esito.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "blocked";
    auto aperto = esito.get();
    if (c.errore) {
      ASSERT_FALSE(aperto);
      EXPECT_EQ(aperto.error(), *c.errore);
    } else {
      ASSERT_TRUE(aperto);
      EXPECT_EQ(aperto->byte, 5u);
      EXPECT_EQ(aperto->percorso, c.percorso);
      EXPECT_EQ(prova::testo_di(*leggi_tutto(*aperto)), "12345");
    }
  }
}

TEST(ApriDaLeggere, EveryReadComesFromTheOneOpenFile) {
  CartellaProva d;
  scrivi_file(d / "m.stl", "vecchio!");
  auto aperto = apri_da_leggere(d / "m.stl", 100);
  ASSERT_TRUE(aperto);
  // Replaced by a file of the same size after the open: the open file is still the old one.
  // (Where the system refuses to rename onto an open file, as Windows may, nothing is replaced.)
  scrivi_file(d / "nuovo", "NUOVO!!!");
  std::error_code sostituito;
  fs::rename(d / "nuovo", d / "m.stl", sostituito);
  EXPECT_EQ(prova::testo_di(*leggi_tutto(*aperto)), "vecchio!");
  EXPECT_EQ(prova::testo_di(*leggi_tutto(*aperto)), "vecchio!");
  if (sostituito) fs::remove(d / "nuovo");
  // Cut short in place: an error, never fewer bytes.
  auto corto = apri_da_leggere(d / "m.stl", 100);
  ASSERT_TRUE(corto);
  fs::resize_file(d / "m.stl", 3);
  EXPECT_FALSE(leggi_tutto(*corto));
}

class Strade : public ::testing::Test {
 protected:
  Strade() : piattaforma(d.percorso()) {}
  void SetUp() override { finestra.memoria = true; }

  std::expected<Consegnata, std::string> porgi(std::uint64_t byte, bool come_buffer, bool con_memoria) {
    const auto p = d / ("m" + std::to_string(++n) + ".stl");
    prova::crea_file_sparso(p, byte);
    auto aperto = apri_da_leggere(p, std::uint64_t{1} << 30);
    EXPECT_TRUE(aperto);
    VersoPagina v{std::move(*aperto), come_buffer, "non leggibile", [this] { ++ritirati; }};
    return trasporto.verso_pagina(std::move(v), "main", con_memoria);
  }
  static nlohmann::json json(const Consegnata& c) { return nlohmann::json::parse(c.corpo); }

  CartellaProva d;
  prova::PiattaformaFinta piattaforma;
  prova::FinestraFinta& finestra = piattaforma.principale;
  Trasporto trasporto{piattaforma, [](std::function<void()> f) { f(); }, [] { return std::string(32, 'c'); }};
  int n = 0;
  int ritirati = 0;
};

TEST_F(Strade, TheSizeAndThePageChooseTheRoad) {
  constexpr auto SOGLIA = protocollo::RISPOSTA_IN_MEMORIA_MAX;
  // Within the threshold: the answer's body, the effects at once.
  auto piccolo = porgi(SOGLIA, false, true);
  ASSERT_TRUE(piccolo);
  EXPECT_EQ(piccolo->tipo, protocollo::TIPO_GREZZO);
  EXPECT_EQ(piccolo->corpo.size(), SOGLIA);
  EXPECT_EQ(ritirati, 1);
  EXPECT_TRUE(finestra.in_memoria.empty() && finestra.porti.empty());

  // Beyond it, into the page's memory: the open file itself goes, and a model's File beside it;
  // the effects wait for both.
  auto modello = porgi(SOGLIA + 1, false, true);
  ASSERT_TRUE(modello);
  EXPECT_EQ(modello->tipo, protocollo::TIPO_FILE);
  EXPECT_EQ(json(*modello), (nlohmann::json{{"id", std::string(32, 'c')}, {"byte", SOGLIA + 1}, {"buffer", false},
                                            {"via", "memoria"}, {"errore", "non leggibile"}}));
  ASSERT_EQ(finestra.in_memoria.size(), 1u);
  EXPECT_EQ(finestra.in_memoria[0].percorso, d / "m2.stl");
  EXPECT_EQ(finestra.in_memoria[0].byte, SOGLIA + 1);
  ASSERT_EQ(finestra.porti.size(), 1u);
  finestra.leggi(0, true);
  EXPECT_EQ(ritirati, 1);
  finestra.prendi(0);
  EXPECT_EQ(ritirati, 2);

  // A buffer needs no File; a failed read runs no effects.
  ASSERT_TRUE(porgi(SOGLIA + 1, true, true));
  EXPECT_EQ(finestra.porti.size(), 1u);
  finestra.leggi(1, false);
  EXPECT_EQ(ritirati, 2);

  // A page that cannot take bytes, or a process without the extension: the File alone.
  auto file = porgi(SOGLIA + 1, false, false);
  ASSERT_TRUE(file);
  EXPECT_EQ(json(*file).value("via", ""), "");
  finestra.memoria = false;
  ASSERT_TRUE(porgi(SOGLIA + 1, true, true));
  EXPECT_EQ(finestra.porti.size(), 3u);
  EXPECT_EQ(finestra.in_memoria.size(), 2u);

  // No page to hand it to: the command's own text.
  finestra.porgere = false;
  EXPECT_EQ(porgi(SOGLIA + 1, false, false), std::unexpected(std::string("non leggibile")));
}

// A writing thread of its own, as the shell gives the module: tasks one at a time, in order.
class FiloOrdinato {
 public:
  FiloOrdinato() : filo_([this] { gira(); }) {}
  ~FiloOrdinato() {
    {
      std::lock_guard b(m_);
      fine_ = true;
    }
    cv_.notify_all();
    filo_.join();
  }
  void invia(std::function<void()> f) {
    {
      std::lock_guard b(m_);
      coda_.push_back(std::move(f));
    }
    cv_.notify_all();
  }

 private:
  void gira() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock b(m_);
        cv_.wait(b, [this] { return fine_ || !coda_.empty(); });
        if (coda_.empty()) return;
        f = std::move(coda_.front());
        coda_.pop_front();
      }
      f();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> coda_;
  bool fine_ = false;
  std::thread filo_;
};

// A target as a command prepares one: `nome` created exclusively and kept open; completing it
// records the order and copies the file's bytes to `destinazione`.
Preparazione bersaglio(fs::path cartella, std::string nome, std::vector<std::string>& ordine, std::mutex& m) {
  return [cartella, nome, &ordine, &m]() -> std::expected<Preparato, std::string> {
    auto file = prova::crea_esclusivo(cartella / nome);
    if (!file) return std::unexpected("non creato");
    return Preparato{std::move(file),
                     [cartella, nome, &ordine, &m](sistema::FileAperto& f, bool riempito) -> std::expected<void, std::string> {
                       f.chiudi();
                       {
                         std::lock_guard b(m);
                         ordine.push_back(nome);
                       }
                       if (!riempito) return std::unexpected("non riempito");
                       scrivi_file(cartella / "voce", leggi_file(cartella / nome));
                       return {};
                     }};
  };
}

TEST(Scritture, OneQueueInTheOrderAskedForBytesHeldHereAndDepositedThere) {
  CartellaProva d;
  prova::PiattaformaFinta piattaforma(d.percorso());
  auto& finestra = piattaforma.principale;
  FiloOrdinato filo;
  Trasporto trasporto{piattaforma, [&](std::function<void()> f) { filo.invia(std::move(f)); },
                      [] { return std::string(32, 'c'); }};
  std::vector<std::string> ordine;
  std::mutex m;
  std::vector<std::promise<std::expected<void, std::string>>> esiti(3);
  auto fatto = [&](int i) { return [&esiti, i](std::expected<void, std::string> e) { esiti[i].set_value(e); }; };
  const auto grande = std::make_shared<const Byte>(std::size_t{16} << 20, 'g');
  finestra.depositi[std::string(32, 'a')] = prova::byte_di("dal deposito");
  trasporto.verso_file("main", VersoFile{grande, bersaglio(d.percorso(), "1", ordine, m)}, fatto(0));
  trasporto.verso_file("main", VersoFile{Deposito{std::string(32, 'a'), 12}, bersaglio(d.percorso(), "2", ordine, m)},
                       fatto(1));
  trasporto.verso_file("main", VersoFile{std::make_shared<const Byte>(prova::byte_di("ultimo")),
                                         bersaglio(d.percorso(), "3", ordine, m)},
                       fatto(2));
  auto f0 = esiti[0].get_future();
  ASSERT_EQ(f0.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(f0.get());
  // The deposit is asked of the page's process on the UI thread, into the prepared open file;
  // the third write waits for it.
  auto f1 = esiti[1].get_future();
  for (int i = 0; i < 500 && finestra.scritture.empty(); ++i) {
    piattaforma.esegui_posticipati();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(finestra.scritture.size(), 1u);
  EXPECT_EQ(finestra.scritture[0].percorso, d / "2");
  {
    std::lock_guard b(m);
    EXPECT_EQ(ordine, std::vector<std::string>{"1"});
  }
  finestra.completa_scritture();
  ASSERT_EQ(f1.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(f1.get());
  auto f2 = esiti[2].get_future();
  ASSERT_EQ(f2.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(f2.get());
  EXPECT_EQ(ordine, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(leggi_file(d / "voce"), "ultimo");
  EXPECT_EQ(leggi_file(d / "2"), "dal deposito");
}

TEST(Scritture, AFailedPreparationAnswersAndTheQueueGoesOn) {
  CartellaProva d;
  prova::PiattaformaFinta piattaforma(d.percorso());
  FiloOrdinato filo;
  Trasporto trasporto{piattaforma, [&](std::function<void()> f) { filo.invia(std::move(f)); },
                      [] { return std::string(32, 'c'); }};
  std::vector<std::string> ordine;
  std::mutex m;
  std::promise<std::expected<void, std::string>> primo, secondo;
  scrivi_file(d / "1", "c'è già");  // created exclusively: refused
  trasporto.verso_file("main", VersoFile{std::make_shared<const Byte>(prova::byte_di("x")), bersaglio(d.percorso(), "1", ordine, m)},
                       [&](auto e) { primo.set_value(e); });
  trasporto.verso_file("main", VersoFile{std::make_shared<const Byte>(prova::byte_di("y")), bersaglio(d.percorso(), "2", ordine, m)},
                       [&](auto e) { secondo.set_value(e); });
  EXPECT_EQ(primo.get_future().get(), std::unexpected(std::string("non creato")));
  EXPECT_TRUE(secondo.get_future().get());
  EXPECT_EQ(leggi_file(d / "voce"), "y");
}

}  // namespace
}  // namespace tarno::trasporto
