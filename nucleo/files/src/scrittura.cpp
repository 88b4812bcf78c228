/*
 * Replaces a file by filling a sibling with a name of its own and renaming it over the target.
 * scrivi_atomico chains crea_temporaneo, a write through the open file and completa_temporaneo; a
 * caller that fills the file another way calls the two ends itself. Whatever happens in between,
 * completa_temporaneo must be called, since it alone renames or deletes the temporary file.
 */
#include "tarno/files/scrittura.hpp"

#include <string>

#include "sistema.hpp"
#include "tarno/casuale/casuale.hpp"

namespace tarno::files {
namespace {

constexpr int TENTATIVI_NOME = 16;

}  // namespace

std::filesystem::path percorso_temporaneo(const std::filesystem::path& destinazione,
                                          std::uint64_t id_processo) {
  // path::replace_extension already treats a leading dot as part of the stem (".config" has no
  // extension) and appends when there is no extension.
  std::filesystem::path temporaneo = destinazione;
  temporaneo.replace_extension(".tmp" + std::to_string(id_processo));
  return temporaneo;
}

std::filesystem::path percorso_temporaneo(const std::filesystem::path& destinazione) {
  return percorso_temporaneo(destinazione, sistema::id_processo());
}

std::expected<TemporaneoAperto, std::error_code> crea_temporaneo(const std::filesystem::path& destinazione) {
  // A name of this write alone: created exclusively, so a file already there (another write's,
  // a stray one, a link planted under the name) is never opened, followed or truncated.
  const std::filesystem::path base = percorso_temporaneo(destinazione, sistema::id_processo());
  // Starts out as file_exists so that the loop below runs its first attempt.
  std::expected<sistema::FileAperto, std::error_code> file =
      std::unexpected(std::make_error_code(std::errc::file_exists));
  std::filesystem::path temporaneo;
  // Only a name collision is worth another random suffix; any other error ends the loop at once.
  // After TENTATIVI_NOME collisions the caller gets file_exists.
  for (int tentativo = 0; tentativo < TENTATIVI_NOME && !file && file.error() == std::errc::file_exists;
       ++tentativo) {
    temporaneo = base;
    temporaneo += "-" + casuale::id_casuale().substr(0, 8);
    file = sistema::crea_esclusivo(temporaneo, std::nullopt);
  }
  if (!file) return std::unexpected(file.error());
  return TemporaneoAperto{std::move(temporaneo), std::move(*file)};
}

std::expected<void, std::error_code> completa_temporaneo(const std::filesystem::path& destinazione,
                                                         const std::filesystem::path& temporaneo,
                                                         sistema::FileAperto& file, bool riempito) {
  // Stands when the filler failed or the file is not open; a failed flush or rename puts its own
  // error here instead.
  std::error_code errore = std::make_error_code(std::errc::io_error);
  if (riempito && file) {
    if (auto s = file.sincronizza(); !s) {
      errore = s.error();
    } else {
      errore.clear();
      // The flush comes before the rename, so the target's name never points to content that has
      // not been flushed. If the rename fails, chiudi is called a second time below.
      file.chiudi();
      if (auto rinominato = sistema::rinomina(temporaneo, destinazione); !rinominato) errore = rinominato.error();
    }
  }
  if (errore) {
    file.chiudi();  // closed before the name goes
    sistema::elimina_file(temporaneo);
    return std::unexpected(errore);
  }
  sistema::sincronizza_cartella(destinazione.parent_path());
  return {};
}

std::expected<void, std::error_code> scrivi_atomico(const std::filesystem::path& destinazione,
                                                    std::span<const std::uint8_t> byte) {
  auto temporaneo = crea_temporaneo(destinazione);
  if (!temporaneo) return std::unexpected(temporaneo.error());
  auto scritto = temporaneo->file.scrivi_tutto_a(byte, 0);
  auto esito = completa_temporaneo(destinazione, temporaneo->percorso, temporaneo->file, scritto.has_value());
  // The write's own error says more than the generic io_error completa_temporaneo returns for an
  // unfilled file, so it goes first.
  if (!scritto) return scritto;
  return esito;
}

std::expected<void, std::error_code> scrivi_atomico(const std::filesystem::path& destinazione,
                                                    std::string_view testo) {
  return scrivi_atomico(destinazione,
                        std::span(reinterpret_cast<const std::uint8_t*>(testo.data()), testo.size()));
}

}  // namespace tarno::files
