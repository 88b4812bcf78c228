// What may stand in the place of recenti.json on a POSIX system: FIFOs and device links.
#include "tarno/menu/recenti.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "aiuti/aiuti.hpp"

namespace tarno::menu {
namespace {

using prova::CartellaProva;
using prova::scrivi_file;

Recenti lista(std::vector<Voce> voci) { return Recenti{std::move(voci)}; }

// Start-up reads the file before the window exists: what stands in its place must neither hold
// start-up (a FIFO with no writer, a link to a device) nor fill memory (a huge file).
TEST(CaricaRecenti, OnlyARegularFileWithinTheCap) {
  CartellaProva dir;
  const auto modello = dir / "a.stl";
  scrivi_file(modello, "solid a");
  const auto file = dir / "recenti.json";
  const std::string valido = *serializza_recenti(lista({{modello, 7}}));
  scrivi_file(file, valido);
  EXPECT_EQ(carica_recenti(file).voci, (std::vector<Voce>{{modello, 7}}));

  // A FIFO: the read must not wait for a writer. Should it wait, a writer opened here lets the
  // test end.
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto caricati = std::async(std::launch::async, [&] { return carica_recenti(file); });
  if (caricati.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    const int scrittore = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    ADD_FAILURE() << "the read of a FIFO waits for a writer";
    if (scrittore >= 0) ::close(scrittore);
  }
  EXPECT_TRUE(caricati.get().voci.empty());

  // A link to a device that never ends.
  std::filesystem::remove(file);
  std::filesystem::create_symlink("/dev/zero", file);
  caricati = std::async(std::launch::async, [&] { return carica_recenti(file); });
  ASSERT_EQ(caricati.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "the read of /dev/zero does not end";
  EXPECT_TRUE(caricati.get().voci.empty());

  // A valid list padded with whitespace beyond the cap is not read at all.
  std::filesystem::remove(file);
  scrivi_file(file, valido + std::string(FILE_RECENTI_MAX_BYTE, ' '));
  EXPECT_TRUE(carica_recenti(file).voci.empty());
  // Within the cap the padding is allowed trailing whitespace.
  scrivi_file(file, valido + std::string(FILE_RECENTI_MAX_BYTE - valido.size(), ' '));
  EXPECT_EQ(carica_recenti(file).voci.size(), 1u);
}

}  // namespace
}  // namespace tarno::menu
