// Which of a folder watch's reports make the model's watcher signal, and the watch of one file
// made over a folder watch.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tarno/piattaforma/osservazione_cartella.hpp"

namespace tarno::piattaforma {
namespace {

namespace fs = std::filesystem;
using Tipo = EventoCartella::Tipo;

// The event converts to a report that holds a value, so the table below can mix events with
// std::unexpected errors.
RapportoCartella evento(Tipo tipo, std::vector<fs::path> percorsi) {
  return EventoCartella{tipo, std::move(percorsi)};
}

TEST(Segnala, SoloCreazioneOModificaDelNomeEsattoInByte) {
  // Only the file name is given: the folder part of the paths, /m here, takes no part in the
  // match.
  const fs::path nome = "pezzo.stl";
  struct Caso {
    const char* cosa;
    RapportoCartella rapporto;
    bool segnale;
  };
  const std::vector<Caso> casi = {
      {"modification", evento(Tipo::Modifica, {"/m/pezzo.stl"}), true},
      {"creation", evento(Tipo::Creazione, {"/m/pezzo.stl"}), true},
      {"removal", evento(Tipo::Rimozione, {"/m/pezzo.stl"}), false},
      {"access", evento(Tipo::Accesso, {"/m/pezzo.stl"}), false},
      {"other", evento(Tipo::Altro, {"/m/pezzo.stl"}), false},
      {"error", std::unexpected(std::string("coda piena")), false},
      {"another file", evento(Tipo::Modifica, {"/m/altro.stl"}), false},
      {"letter case", evento(Tipo::Modifica, {"/m/Pezzo.stl"}), false},
      {"a prefix", evento(Tipo::Modifica, {"/m/pezzo.stl.tmp"}), false},
      {"the folder itself", evento(Tipo::Modifica, {"/m"}), false},
      {"rename onto the name: second path", evento(Tipo::Modifica, {"/m/~pezzo.tmp", "/m/pezzo.stl"}), true},
      {"the first matching path decides", evento(Tipo::Rimozione, {"/m/pezzo.stl", "/x/pezzo.stl"}), false},
      {"no paths", evento(Tipo::Modifica, {}), false},
  };
  for (const auto& c : casi) EXPECT_EQ(segnala(c.rapporto, nome), c.segnale) << c.cosa;

  // Names are raw bytes: the same text in another encoding or normal form is another file.
  const fs::path latino1 = "\xe9.stl";        // é in ISO-8859-1
  const fs::path composto = "\xc3\xa9.stl";   // é in UTF-8, one code point
  const fs::path scomposto = "e\xcc\x81.stl";  // e + combining acute
  // Like pairs signal and mixed pairs stay silent, so a refusal cannot be blamed on the non-ASCII
  // bytes alone.
  EXPECT_TRUE(segnala(evento(Tipo::Modifica, {"/m" / latino1}), latino1));
  EXPECT_FALSE(segnala(evento(Tipo::Modifica, {"/m" / composto}), latino1));
  EXPECT_FALSE(segnala(evento(Tipo::Modifica, {"/m" / scomposto}), composto));
  EXPECT_TRUE(segnala(evento(Tipo::Modifica, {"/m" / composto}), composto));
}

TEST(OsservaFile, SegnalaSoloIlFileELaSuaFineRilasciaIlGestore) {
  // Declared before the watch because the destructor of Osservazione writes to it through a
  // reference; tenuta, declared later, is destroyed first.
  GestoreCartella gestore;
  struct Osservazione final : OsservazioneCartella {
    explicit Osservazione(GestoreCartella& g) : g_(g) {}
    // Emptying the outer handler gives the test a visible sign that the watch was dropped.
    ~Osservazione() override { g_ = nullptr; }
    GestoreCartella& g_;
  };
  fs::path osservata;
  // osserva_file turns a folder watch into a watch of one file. The fake folder watch keeps the
  // handler it receives, so the test can send events by hand.
  auto osserva = osserva_file([&](const fs::path& cartella, GestoreCartella g)
                                  -> std::expected<std::unique_ptr<OsservazioneCartella>, std::string> {
    if (cartella == "/assente") return std::unexpected(std::string("cartella inesistente"));
    osservata = cartella;
    gestore = std::move(g);
    return std::make_unique<Osservazione>(gestore);
  });
  int segnali = 0;
  // The folder watch's error must come through with its text unchanged. The fake returns before it
  // stores a handler.
  EXPECT_EQ(osserva("/assente", "pezzo.stl", [&] { ++segnali; }).error(), "cartella inesistente");
  auto tenuta = osserva("/m", "pezzo.stl", [&] { ++segnali; });
  // Two levels are checked: that the call succeeded, and that the watch it holds is not null.
  ASSERT_TRUE(tenuta && *tenuta);
  EXPECT_EQ(osservata, "/m");
  gestore(evento(Tipo::Modifica, {"/m/altro.stl"}));
  gestore(evento(Tipo::Rimozione, {"/m/pezzo.stl"}));
  gestore(evento(Tipo::Modifica, {"/m/pezzo.stl"}));
  // Of the three events, the first has another name and the second is a removal, so the count goes
  // from 0 to 1.
  EXPECT_EQ(segnali, 1);
  tenuta->reset();  // the last reference: the watch stops and its handler goes
  EXPECT_FALSE(gestore);
}

}  // namespace
}  // namespace tarno::piattaforma
