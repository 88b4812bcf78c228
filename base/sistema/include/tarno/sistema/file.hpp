// The one owner of an open file of this process, and what is done through an open file rather
// than by name: positional reads and writes, flushing, a second handle of the same open file, and
// what the file is (which file, its size, its last-write time). A POSIX file descriptor on Linux,
// a kernel HANDLE on Windows (nativo.hpp); one source file per system implements it
// (file_posix.cpp, file_win32.cpp).
//
// Positional reads and writes name their offset from the file's start and never rely on the
// file's own position, so several threads may read or write one open file at once (the parts
// they touch are theirs to keep apart). Each loop moves at most 1 GiB per system call, goes on
// after a short read or write and after an interrupted call (EINTR).
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

#include "tarno/sistema/nativo.hpp"

namespace tarno::sistema {

using FileNativo = ManigliaFile::Tipo;

// A point in time as the file system keeps it: seconds since 1970-01-01 UTC (negative before)
// and nanoseconds within the second.
struct Orario {
  std::int64_t secondi = 0;
  std::int32_t nanosecondi = 0;
  auto operator<=>(const Orario&) const = default;
};

// Which file: device and inode on POSIX, volume serial number and file index on Windows. Two open
// files with the same identity are the same file, whatever names led to them.
struct Identita {
  std::uint64_t dispositivo = 0;
  std::uint64_t nodo = 0;
  bool operator==(const Identita&) const = default;
};

// What a file is at one moment.
struct Stato {
  Identita identita;
  bool regolare = false;  // a regular file (not a folder, FIFO, device, socket)
  std::uint64_t byte = 0;
  Orario scrittura;       // last-write time
  bool operator==(const Stato&) const = default;
};

// ---- through a handle owned elsewhere (it stays open for the call) ----

// One read of at most `dati.size()` bytes at `posizione`: the count read, 0 at or past the end.
std::expected<std::size_t, std::error_code> leggi_a(FileNativo file, std::span<std::uint8_t> dati,
                                                    std::uint64_t posizione) noexcept;
// Reads at `posizione` until `dati` is full or the file ends: the count read (short only at the
// end of the file).
std::expected<std::size_t, std::error_code> leggi_fino_a(FileNativo file, std::span<std::uint8_t> dati,
                                                         std::uint64_t posizione) noexcept;
// Fills `dati` from `posizione`; a file that ends first (cut short while it is read) fails with
// io_error.
std::expected<void, std::error_code> leggi_esatti_a(FileNativo file, std::span<std::uint8_t> dati,
                                                    std::uint64_t posizione) noexcept;
// Writes every byte of `dati` at `posizione`.
std::expected<void, std::error_code> scrivi_tutto_a(FileNativo file, std::span<const std::uint8_t> dati,
                                                    std::uint64_t posizione) noexcept;
// Flushes the file's content to the disk.
std::expected<void, std::error_code> sincronizza(FileNativo file) noexcept;
std::expected<Stato, std::error_code> stato(FileNativo file) noexcept;

// Move-only; any thread, one owner not shared between threads without a lock (the const reads
// and writes above may run on several threads at once).
class FileAperto {
 public:
  FileAperto() noexcept = default;
  // Takes the open file `nativo` (a "none" value: nothing).
  explicit FileAperto(FileNativo nativo) noexcept : m_(nativo) {}

  explicit operator bool() const noexcept { return m_.valida(); }
  // The system's handle, still owned here.
  FileNativo get() const noexcept { return m_.get(); }
  // Gives it up without closing: the caller owns it now.
  [[nodiscard]] FileNativo rilascia() noexcept { return m_.rilascia(); }
  // Closes it now, errors ignored (nothing when there is none).
  void chiudi() noexcept { m_.reimposta(); }
  // Closes it now and reports the outcome.
  std::expected<void, std::error_code> chiudi_riferendo() noexcept { return m_.chiudi(); }

  std::expected<std::size_t, std::error_code> leggi_a(std::span<std::uint8_t> dati, std::uint64_t posizione) const noexcept {
    return sistema::leggi_a(get(), dati, posizione);
  }
  std::expected<std::size_t, std::error_code> leggi_fino_a(std::span<std::uint8_t> dati,
                                                           std::uint64_t posizione) const noexcept {
    return sistema::leggi_fino_a(get(), dati, posizione);
  }
  std::expected<void, std::error_code> leggi_esatti_a(std::span<std::uint8_t> dati, std::uint64_t posizione) const noexcept {
    return sistema::leggi_esatti_a(get(), dati, posizione);
  }
  std::expected<void, std::error_code> scrivi_tutto_a(std::span<const std::uint8_t> dati,
                                                      std::uint64_t posizione) const noexcept {
    return sistema::scrivi_tutto_a(get(), dati, posizione);
  }
  std::expected<void, std::error_code> sincronizza() const noexcept { return sistema::sincronizza(get()); }
  std::expected<Stato, std::error_code> stato() const noexcept { return sistema::stato(get()); }
  // A second handle of the same open file (same position, same access), owned by the result: it
  // stays open when this one closes. Not inherited by child processes.
  std::expected<FileAperto, std::error_code> duplica() const noexcept;

 private:
  ManigliaFile m_;
};

// Copies the first `byte` bytes of `da` into `verso`, both from their start; `da` ending first
// fails with io_error. Through a buffer of 1 MiB.
std::expected<void, std::error_code> copia_contenuto(const FileAperto& da, const FileAperto& verso, std::uint64_t byte);

// What `percorso` names now (links followed), opened only to ask.
std::expected<Stato, std::error_code> stato(const std::filesystem::path& percorso) noexcept;

// Opens `percorso` (links followed) for reading, never waiting: a FIFO or a device put in a file's
// place opens without waiting for a peer (what it is, stato() says). Reads through it block as
// usual. Not inherited by child processes.
std::expected<FileAperto, std::error_code> apri_da_leggere(const std::filesystem::path& percorso) noexcept;

}  // namespace tarno::sistema
