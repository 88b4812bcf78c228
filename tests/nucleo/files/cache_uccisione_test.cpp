// cache_scrivi in a process killed at random moments (POSIX: fork and SIGKILL).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aiuti/aiuti.hpp"
#include "tarno/files/cache.hpp"
#include "tarno/files/scrittura.hpp"
#include "uccisione.hpp"

namespace tarno::files {
namespace {

using prova::CartellaProva;

std::span<const std::uint8_t> byte_di(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string come_testo(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

class CacheUccisa : public ::testing::Test {
 protected:
  CartellaProva app;
  std::optional<CartellaCache> cartella = cartella_cache(app.percorso());
  std::filesystem::path voce(std::string_view chiave) const {
    return cartella->percorso() / *nome_in_cache(chiave);
  }
};

// A process killed at any moment of cache_scrivi leaves the entry with the old value or the new.
TEST_F(CacheUccisa, WriteKilledAtRandomMomentsLeavesOldOrNewValue) {
  const std::string vecchio(3 << 20, 'v');
  const std::string nuovo(2 << 20, 'n');
  std::filesystem::create_directories(cartella->percorso());
  // The parent writes the old value with scrivi_atomico only: cache_scrivi would start a
  // maintenance thread in it, and a child forked from a threaded parent could block on a lock
  // held by that thread.
  const auto c = prova::uccidi_a_caso(
      200, cartella->percorso(), [&] { ASSERT_TRUE(scrivi_atomico(voce("chiave"), vecchio)); },
      [&] { (void)cache_scrivi("chiave", byte_di(nuovo), cartella); },
      [&] {
        const auto letto = cache_leggi("chiave", cartella);
        if (!letto) return prova::Contenuto::altro;
        return prova::quale(come_testo(*letto), vecchio, nuovo);
      });
  prova::controlla_uccisioni(c);
}

}  // namespace
}  // namespace tarno::files
