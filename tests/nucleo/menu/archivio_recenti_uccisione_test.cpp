// The recent-files store in a process killed at random moments (POSIX: fork and SIGKILL).
#include <gtest/gtest.h>

#include <string>

#include "aiuti/aiuti.hpp"
#include "banco_archivio.hpp"
#include "tarno/files/scrittura.hpp"
#include "tarno/menu/archivio_recenti.hpp"
#include "uccisione.hpp"

namespace tarno::menu {
namespace {

using prova::leggi_file;
using prova::scrivi_file;
namespace fs = std::filesystem;

using ArchivioUcciso = BancoArchivio;

// A process killed at any moment of adding a file (load, add, save) leaves recenti.json holding
// exactly the old list or the new one.
TEST_F(ArchivioUcciso, SaveKilledAtRandomMomentsLeavesOldOrNewList) {
  Recenti vecchia;
  for (int i = 0; i < 15; ++i) vecchia.aggiungi(modello(std::string(200, 'x') + std::to_string(i) + ".stl"), 1000 + i);
  Recenti nuova = vecchia;
  const fs::path aggiunto = modello("aggiunto.stl");
  nuova.aggiungi(aggiunto, 5000);
  const std::string testo_vecchio = scritto(vecchia), testo_nuovo = scritto(nuova);
  fs::create_directories(config);

  const auto c = prova::uccidi_a_caso(
      200, config, [&] { ASSERT_TRUE(files::scrivi_atomico(file, testo_vecchio)); },
      [&] {
        ArchivioRecenti archivio(config);
        archivio.aggiungi(aggiunto, 5000);
      },
      [&] {
        const std::string testo = leggi_file(file);
        const auto letto = leggi_recenti(testo);
        if (!letto) return prova::Contenuto::altro;
        if (testo == testo_vecchio && *letto == vecchia) return prova::Contenuto::vecchio;
        if (testo == testo_nuovo && *letto == nuova) return prova::Contenuto::nuovo;
        return prova::Contenuto::altro;
      });
  prova::controlla_uccisioni(c);
}

}  // namespace
}  // namespace tarno::menu
