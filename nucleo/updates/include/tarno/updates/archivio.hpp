// Safe unpacking of an update package (a gzip-compressed tar archive) into a new folder.
//
// Only folders, regular files, symbolic links and hard links are unpacked. An entry is refused
// (and nothing of the package is left behind) when its name is absolute or holds "..", when it
// would be written through a symbolic link of the package, when it names a path a previous entry
// already took, when it is a device, a FIFO or a socket, when a link (symbolic or hard) would lead
// outside the folder, or when an entry, the sum of all entries or their number exceeds the limits.
// File modes are reduced to 0755 (any execute bit set) or 0644; owners are not restored.
//
// Threads: any thread; one call touches nothing but its archive and its destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarno::updates {

struct LimitiArchivio {
  std::uint64_t massimo_voce = std::uint64_t{256} << 20;    // bytes of one file
  std::uint64_t massimo_totale = std::uint64_t{1} << 30;    // bytes of all files together
  std::size_t massimo_voci = 20000;                         // entries
};

enum class ErroreArchivio {
  Lettura,       // not a readable gzip-compressed tar archive
  Nome,          // an absolute name, "..", an empty name, or a name taken twice
  Collegamento,  // a link leading outside the folder, or an entry beneath a symbolic link
  Tipo,          // a device, FIFO, socket or other special entry
  Dimensione,    // an entry, the total or the number of entries above the limits
  Scrittura,     // the destination cannot be written
};

std::string_view descrizione(ErroreArchivio e);

struct VoceRifiutata {
  ErroreArchivio errore;
  std::string nome;  // the entry's name in the archive, when the failure concerns one entry
};

// How the archive's names map to the destination.
enum class Forma {
  Piatta,      // every name is a path inside the destination
  UnaCartella, // every name lies in one top-level folder (the release archive's form,
               // "tarno-3d-viewer-1.2.0-linux-x86_64/bin/…"), whose contents are unpacked; a name
               // outside that folder is refused (Nome), and no link may leave it
};

// Unpacks `archivio` into `destinazione`, which must not exist yet (its parent must). On failure
// `destinazione` does not exist afterwards. In the UnaCartella form a non-empty `cartella` is the
// name the top-level folder must have (an entry outside it is refused, Nome).
std::expected<void, VoceRifiutata> spacchetta(const std::filesystem::path& archivio,
                                              const std::filesystem::path& destinazione,
                                              const LimitiArchivio& limiti = {},
                                              Forma forma = Forma::Piatta,
                                              std::string_view cartella = {});

}  // namespace tarno::updates
