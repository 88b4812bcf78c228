// The open files of the page transfers as the engine's glue handles them: the system's handle of
// the core's open file (a C-runtime descriptor over it), a handle of its own for work off the UI
// thread, what a file is at one moment, and exact positional reads and writes. Internal to the
// backend; any thread unless a comment says otherwise.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tarno/piattaforma/file_aperto.hpp"

namespace tarno::piattaforma::webview2 {

// A handle of the system, closed when it goes. Move-only.
class Maniglia {
 public:
  Maniglia() = default;
  explicit Maniglia(HANDLE h) : h_(h) {}
  Maniglia(Maniglia&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
  Maniglia& operator=(Maniglia&& o) noexcept {
    if (this != &o) {
      chiudi();
      h_ = std::exchange(o.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  Maniglia(const Maniglia&) = delete;
  Maniglia& operator=(const Maniglia&) = delete;
  ~Maniglia() { chiudi(); }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  void chiudi() {
    if (*this) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A handle of the same open file as `file`, owned by the result (the core may close its own
// meanwhile); empty when `file` is not open.
Maniglia duplica(const FileAperto& file);

// What a file is at one moment: which file (volume serial and file index), its size and its
// last-write time.
struct Identita {
  DWORD volume = 0;
  std::uint64_t indice = 0;
  std::uint64_t byte = 0;
  std::uint64_t scrittura = 0;
  bool operator==(const Identita&) const = default;
};
std::optional<Identita> identita(const FileAperto& file);
// Of the file `percorso` names now (links followed), opened only to ask.
std::optional<Identita> identita(const std::filesystem::path& percorso);

// Exactly `n` bytes from the file's start into `dati`, through positional reads; a file cut short
// fails. Blocks on the disk.
std::expected<void, std::string> leggi_esatti(HANDLE file, std::uint8_t* dati, std::uint64_t n);
// Exactly `n` bytes of `dati` from the file's start. Blocks on the disk.
std::expected<void, std::string> scrivi_tutti(HANDLE file, const std::uint8_t* dati, std::uint64_t n);

}  // namespace tarno::piattaforma::webview2
