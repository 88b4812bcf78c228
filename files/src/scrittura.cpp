/*
 * Replaces a file by filling a sibling in its own folder and renaming that over the target. One
 * entry point writes the bytes itself; the other takes over once they are already in the sibling,
 * and finds it by recomputing the name from the process id. Both sync the content before the
 * rename and the folder after it, and both delete the sibling when an error stops them.
 */
#include "tarno/files/scrittura.hpp"

#include <string>

#include "sistema.hpp"

namespace tarno::files {

std::filesystem::path percorso_temporaneo(const std::filesystem::path& destinazione,
                                          std::uint64_t id_processo) {
  // path::replace_extension already treats a leading dot as part of the stem (".config" has no
  // extension) and appends when there is no extension.
  std::filesystem::path temporaneo = destinazione;
  // Only the last extension goes: archivio.tar.gz with id 12 becomes archivio.tar.tmp12.
  temporaneo.replace_extension(".tmp" + std::to_string(id_processo));
  return temporaneo;
}

std::filesystem::path percorso_temporaneo(const std::filesystem::path& destinazione) {
  return percorso_temporaneo(destinazione, sistema::id_processo());
}

std::expected<void, std::error_code> scrivi_atomico(const std::filesystem::path& destinazione,
                                                    std::span<const std::uint8_t> byte) {
  const std::filesystem::path temporaneo =
      percorso_temporaneo(destinazione, sistema::id_processo());
  auto scritto = sistema::scrivi_e_sincronizza(temporaneo, byte);
  std::error_code errore;
  // This rename overload reports through errore instead of throwing, so one check below covers
  // both a failed write and a failed rename.
  if (scritto) std::filesystem::rename(temporaneo, destinazione, errore);
  else errore = scritto.error();
  if (errore) {
    sistema::elimina_file(temporaneo);
    return std::unexpected(errore);
  }
  sistema::sincronizza_cartella(destinazione.parent_path());
  return {};
}

std::expected<void, std::error_code> completa_atomico(const std::filesystem::path& destinazione,
                                                      bool scritto) {
  const std::filesystem::path temporaneo =
      percorso_temporaneo(destinazione, sistema::id_processo());
  // Preset so that a false scritto skips both steps and still reaches the cleanup with an error to
  // return.
  std::error_code errore = std::make_error_code(std::errc::io_error);
  if (scritto) {
    // Must come before the rename, or a power cut could leave the final name on content that never
    // reached the disk.
    auto sincronizzato = sistema::sincronizza_file(temporaneo);
    if (sincronizzato) {
      errore.clear();
      std::filesystem::rename(temporaneo, destinazione, errore);
    } else {
      errore = sincronizzato.error();
    }
  }
  if (errore) {
    sistema::elimina_file(temporaneo);
    return std::unexpected(errore);
  }
  sistema::sincronizza_cartella(destinazione.parent_path());
  return {};
}

std::expected<void, std::error_code> scrivi_atomico(const std::filesystem::path& destinazione,
                                                    std::string_view testo) {
  // The span takes its length from the view, so embedded zero bytes are kept and no terminator is
  // written.
  return scrivi_atomico(destinazione,
                        std::span(reinterpret_cast<const std::uint8_t*>(testo.data()), testo.size()));
}

}  // namespace tarno::files
