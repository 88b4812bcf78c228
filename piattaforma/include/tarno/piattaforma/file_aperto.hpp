// An open file handed between the core and the backend for the page transfers: a file descriptor
// (POSIX on Linux; on Windows the C runtime's, over the system's handle) and the function that
// lets go of it, given by whoever opened it. The owner closes it once, when it goes; nobody
// reopens the file by name.
#pragma once

#include <cstdint>
#include <utility>

namespace tarno::piattaforma {

// Move-only; any thread, one thread at a time.
class FileAperto {
 public:
  using Chiusura = void (*)(std::intptr_t maniglia) noexcept;

  FileAperto() noexcept = default;
  FileAperto(std::intptr_t maniglia, Chiusura chiudi) noexcept : maniglia_(maniglia), chiudi_(chiudi) {}
  FileAperto(FileAperto&& o) noexcept
      : maniglia_(std::exchange(o.maniglia_, NESSUNA)), chiudi_(std::exchange(o.chiudi_, nullptr)) {}
  FileAperto& operator=(FileAperto&& o) noexcept {
    if (this != &o) {
      chiudi();
      maniglia_ = std::exchange(o.maniglia_, NESSUNA);
      chiudi_ = std::exchange(o.chiudi_, nullptr);
    }
    return *this;
  }
  FileAperto(const FileAperto&) = delete;
  FileAperto& operator=(const FileAperto&) = delete;
  ~FileAperto() { chiudi(); }

  explicit operator bool() const noexcept { return maniglia_ != NESSUNA; }
  // The system's handle, still owned here.
  std::intptr_t maniglia() const noexcept { return maniglia_; }
  // Closes it now (nothing when there is none).
  void chiudi() noexcept {
    if (maniglia_ != NESSUNA && chiudi_) chiudi_(maniglia_);
    maniglia_ = NESSUNA;
    chiudi_ = nullptr;
  }

 private:
  static constexpr std::intptr_t NESSUNA = -1;
  std::intptr_t maniglia_ = NESSUNA;
  Chiusura chiudi_ = nullptr;
};

}  // namespace tarno::piattaforma
