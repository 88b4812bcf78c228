/*
 * Downloads through connessione::ottieni, either into a string or into a temporary file that
 * deletes itself. scarica_file creates the file first, streams each piece into it and hands it to
 * the caller only once the stream has closed well; on an earlier return the FileTemporaneo
 * destructor removes it. pulisci_temporanei sweeps up files whose destructor never ran.
 */
#include "tarno/updates/scarico.hpp"

#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "file_nuovo.hpp"
#include "tarno/casuale/casuale.hpp"

namespace tarno::updates {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

connessione::Limiti limiti_manifesto() {
  connessione::Limiti l;
  l.connessione = 10s;
  l.totale = 30s;
  l.rinvii = 5;
  l.massimo_corpo = MASSIMO_MANIFESTO;
  l.solo_https = true;
  return l;
}

connessione::Limiti limiti_pacchetto() {
  connessione::Limiti l;
  l.connessione = 10s;
  l.totale = 60min;
  l.velocita_minima = 1024;  // bytes per second ...
  l.tempo_lento = 30s;       // ... over this long
  l.rinvii = 5;
  l.massimo_corpo = MASSIMO_PACCHETTO;
  l.solo_https = true;
  return l;
}

std::expected<std::string, connessione::Guasto> scarica_testo(const std::string& indirizzo,
                                                              const connessione::Opzioni& opzioni,
                                                              const connessione::Limiti& limiti) {
  std::string corpo;
  const auto esito = connessione::ottieni(indirizzo, opzioni, limiti, [&](std::string_view pezzo) {
    corpo.append(pezzo);
    return true;
  });
  if (!esito) return std::unexpected(esito.error());
  return corpo;
}

std::optional<FileTemporaneo> FileTemporaneo::crea(const fs::path& cartella,
                                                   std::string_view prefisso) {
  std::error_code ec;
  fs::create_directories(cartella, ec);
  if (ec) return std::nullopt;
  // A false from crea_file_nuovo, whatever its cause, uses up one of the eight attempts.
  for (int tentativo = 0; tentativo < 8; ++tentativo) {
    const fs::path percorso = cartella / (std::string(prefisso) + "-" + casuale::id_casuale());
    if (crea_file_nuovo(percorso)) return FileTemporaneo(percorso);
  }
  return std::nullopt;
}

// May also take a file that a live FileTemporaneo still owns, so it must not run during a download
// into the same folder.
void pulisci_temporanei(const fs::path& cartella, std::string_view prefisso) {
  std::error_code ec;
  const std::string inizio = std::string(prefisso) + "-";
  // Collected first and removed after the walk: whether an iterator still shows an entry removed
  // meanwhile is unspecified.
  std::vector<fs::path> avanzi;
  for (fs::directory_iterator i(cartella, ec), fine; !ec && i != fine; i.increment(ec)) {
    const std::string nome = i->path().filename().string();
    if (nome.size() == inizio.size() + 32 && nome.starts_with(inizio) && i->is_regular_file(ec))
      avanzi.push_back(i->path());
  }
  for (const auto& p : avanzi) fs::remove(p, ec);
}

// The exchange leaves the source path empty, which its destructor reads as nothing to delete.
FileTemporaneo::FileTemporaneo(FileTemporaneo&& altro) noexcept
    : percorso_(std::exchange(altro.percorso_, {})) {}

FileTemporaneo::~FileTemporaneo() {
  if (percorso_.empty()) return;
  std::error_code ec;
  fs::remove(percorso_, ec);
}

std::expected<FileTemporaneo, FalloScarico> scarica_file(const std::string& indirizzo,
                                                         const connessione::Opzioni& opzioni,
                                                         const connessione::Limiti& limiti,
                                                         const fs::path& cartella) {
  // Declared outside the stream's block, so on a failure the stream closes before the file is
  // removed.
  auto file = FileTemporaneo::crea(cartella, PREFISSO_PACCHETTO);
  if (!file) return std::unexpected(FalloScarico{ErroreScarico::Disco});
  bool scritto = true;
  {
    std::ofstream out(file->percorso(), std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(FalloScarico{ErroreScarico::Disco});
    const auto esito =
        connessione::ottieni(indirizzo, opzioni, limiti, [&](std::string_view pezzo) {
          scritto = static_cast<bool>(out.write(pezzo.data(), static_cast<std::streamsize>(pezzo.size())));
          return scritto;
        });
    // Tested before esito, so that a transfer halted by a failed write counts as Disco and not as
    // Rete.
    if (!scritto) return std::unexpected(FalloScarico{ErroreScarico::Disco});
    if (!esito) return std::unexpected(FalloScarico{ErroreScarico::Rete, esito.error()});
    // Closing flushes the last buffered bytes, so a full disk may show only here.
    out.close();
    if (!out) return std::unexpected(FalloScarico{ErroreScarico::Disco});
  }
  return std::move(*file);
}

}  // namespace tarno::updates
