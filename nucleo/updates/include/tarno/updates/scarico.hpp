// Downloads of the updater over HTTPS alone (redirects included), through the shell's HTTP client.
//
// Threads: any thread; each call has its own HTTP handles. Calls block up to their total time,
// so call them from a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tarno/connessione/connessione.hpp"

namespace tarno::updates {

// The manifest: small and quick.
connessione::Limiti limiti_manifesto();
// A package: up to MASSIMO_PACCHETTO bytes, with no total time but a floor on the speed.
connessione::Limiti limiti_pacchetto();

inline constexpr std::uint64_t MASSIMO_MANIFESTO = 64 * 1024;
inline constexpr std::uint64_t MASSIMO_PACCHETTO = std::uint64_t{256} << 20;

// The body of `indirizzo`, at most `limiti.massimo_corpo` bytes.
std::expected<std::string, connessione::Guasto> scarica_testo(const std::string& indirizzo,
                                                              const connessione::Opzioni& opzioni,
                                                              const connessione::Limiti& limiti);

// A file that exists only as long as its owner: removed by the destructor. Move-only.
class FileTemporaneo {
 public:
  // A new empty file with a random name "<prefisso>-<32 hex>" in `cartella` (created if missing),
  // or nothing when it cannot be created.
  static std::optional<FileTemporaneo> crea(const std::filesystem::path& cartella,
                                            std::string_view prefisso);
  FileTemporaneo(FileTemporaneo&& altro) noexcept;
  FileTemporaneo& operator=(FileTemporaneo&&) = delete;
  FileTemporaneo(const FileTemporaneo&) = delete;
  FileTemporaneo& operator=(const FileTemporaneo&) = delete;
  ~FileTemporaneo();
  const std::filesystem::path& percorso() const { return percorso_; }

 private:
  explicit FileTemporaneo(std::filesystem::path p) : percorso_(std::move(p)) {}
  std::filesystem::path percorso_;  // empty once moved from
};

// Removes the files FileTemporaneo::crea made in `cartella` with `prefisso` and that a kill left
// behind. Only the caller knows that none of them is in use.
void pulisci_temporanei(const std::filesystem::path& cartella, std::string_view prefisso);

enum class ErroreScarico { Rete, Disco };
struct FalloScarico {
  ErroreScarico errore;
  connessione::Guasto rete = connessione::Guasto::Trasferimento;  // for Rete
};

// The name prefix of the downloaded packages' temporary files.
inline constexpr std::string_view PREFISSO_PACCHETTO = "pacchetto";

// The body of `indirizzo` into a new temporary file in `cartella`. On failure nothing is left.
std::expected<FileTemporaneo, FalloScarico> scarica_file(const std::string& indirizzo,
                                                         const connessione::Opzioni& opzioni,
                                                         const connessione::Limiti& limiti,
                                                         const std::filesystem::path& cartella);

}  // namespace tarno::updates
