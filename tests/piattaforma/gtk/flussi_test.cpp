// The page process's whole reads and writes through a descriptor: exactly the bytes asked for,
// and a file cut short under the reader is an error, never fewer bytes passed off as the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "estensione/flussi.hpp"
#include "tarno/sistema/descrittore.hpp"
#include "tarno/prova/file.hpp"

namespace tarno::piattaforma::gtk {
namespace {

sistema::Descrittore apri(const std::filesystem::path& p, int flag) {
  return sistema::Descrittore(::open(p.c_str(), flag | O_CLOEXEC, 0600));
}

TEST(Flussi, LetturaDiEsattamenteIByteChiesti) {
  prova::CartellaProva cartella;
  const auto p = cartella / "voce.bin";
  prova::scrivi_file(p, "0123456789");
  const auto fd = apri(p, O_RDONLY);
  ::lseek(fd.get(), 7, SEEK_SET);  // the descriptor's own offset plays no part
  struct Caso {
    std::size_t n;
    bool riuscita;
  };
  for (const auto& caso : {Caso{10, true}, Caso{4, true}, Caso{0, true}, Caso{11, false}, Caso{1 << 20, false}}) {
    SCOPED_TRACE(caso.n);
    std::vector<std::uint8_t> dati(caso.n + 1, 0xEE);
    auto esito = leggi_esatti(fd.get(), dati.data(), caso.n);
    EXPECT_EQ(esito.has_value(), caso.riuscita);
    if (caso.riuscita) {
      EXPECT_EQ(std::string(dati.begin(), dati.begin() + static_cast<long>(caso.n)), std::string("0123456789").substr(0, caso.n));
      EXPECT_EQ(dati[caso.n], 0xEE);  // nothing beyond what was asked
    } else {
      EXPECT_EQ(esito.error(), EIO);
    }
  }
}

TEST(Flussi, FileTroncatoDopoLAperturaEUnErrore) {
  prova::CartellaProva cartella;
  const auto p = cartella / "modello.stl";
  prova::scrivi_file(p, std::string(1 << 20, 'm'));
  const auto fd = apri(p, O_RDONLY);
  ASSERT_EQ(::truncate(p.c_str(), 1 << 19), 0);  // cut to half by another program
  std::vector<std::uint8_t> dati(1 << 20);
  auto esito = leggi_esatti(fd.get(), dati.data(), dati.size());
  ASSERT_FALSE(esito.has_value());
  EXPECT_EQ(esito.error(), EIO);
  const auto chiuso = apri(cartella / "assente", O_RDONLY);
  EXPECT_FALSE(leggi_esatti(chiuso.get(), dati.data(), 1).has_value());
}

// The read into new memory, parted among threads: every byte at its place for any number of
// readers and sizes that do not divide evenly, and a file cut short under any part is an error.
TEST(Flussi, LetturaInParallelo) {
  prova::CartellaProva cartella;
  const auto p = cartella / "modello.stl";
  const std::size_t n = (5 << 20) + 7;  // parts cross 2 MiB boundaries
  std::string contenuto(n, '\0');
  for (std::size_t i = 0; i < n; ++i) contenuto[i] = static_cast<char>((i * 131) >> 3);
  prova::scrivi_file(p, contenuto);
  const auto fd = apri(p, O_RDONLY);
  struct Caso {
    std::size_t n;
    unsigned lettori;
  };
  for (const auto& caso : {Caso{n, 1}, Caso{n, 2}, Caso{n, 3}, Caso{n, 0}, Caso{n, 100}, Caso{2, 4}, Caso{0, 2}}) {
    SCOPED_TRACE(std::to_string(caso.n) + " bytes, " + std::to_string(caso.lettori) + " readers");
    std::vector<std::uint8_t> dati(caso.n + 1, 0xEE);
    ASSERT_TRUE(leggi_in_memoria_nuova(fd.get(), dati.data(), caso.n, caso.lettori).has_value());
    EXPECT_TRUE(std::equal(dati.begin(), dati.begin() + static_cast<long>(caso.n), contenuto.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    EXPECT_EQ(dati[caso.n], 0xEE);
  }
  // Cut short in the last part only: the whole read fails.
  ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(n - 100)), 0);
  std::vector<std::uint8_t> dati(n);
  for (unsigned lettori : {1u, 2u, 3u}) {
    auto esito = leggi_in_memoria_nuova(fd.get(), dati.data(), n, lettori);
    ASSERT_FALSE(esito.has_value()) << lettori;
    EXPECT_EQ(esito.error(), EIO);
  }
}

TEST(Flussi, ScritturaDiTuttiIByteDallInizio) {
  prova::CartellaProva cartella;
  const auto p = cartella / "voce.tmp1";
  const auto fd = apri(p, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<std::uint8_t> dati(3 << 20);
  for (std::size_t i = 0; i < dati.size(); ++i) dati[i] = static_cast<std::uint8_t>(i * 7);
  ::lseek(fd.get(), 5, SEEK_SET);
  ASSERT_TRUE(scrivi_tutti(fd.get(), dati.data(), dati.size()).has_value());
  EXPECT_EQ(prova::leggi_file(p), std::string(dati.begin(), dati.end()));
  const auto sola_lettura = apri(p, O_RDONLY);
  EXPECT_FALSE(scrivi_tutti(sola_lettura.get(), dati.data(), 1).has_value());
}

}  // namespace
}  // namespace tarno::piattaforma::gtk
