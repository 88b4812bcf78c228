// The one owner of a native handle: it lets the handle go exactly once (when it goes, is given
// another, or is closed), passes it on when moved, and gives it up when asked. What "none" is and
// how a handle is let go is the policy's:
//
//   struct Politica {
//     static T nessuna() noexcept;           // the value held when there is none
//     static bool valida(T h) noexcept;      // whether `h` is a handle to let go (several "none"
//                                            // values may exist: a Win32 HANDLE has two)
//     static void rilascia(T h) noexcept;    // lets a valid handle go, errors ignored
//     // optional: lets it go and says whether that went well (a file's close can report data
//     // that never reached the disk)
//     static std::expected<void, std::error_code> chiudi(T h) noexcept;
//   };
//
// Move-only. Any thread; one owner is not shared between threads without a lock.
#pragma once

#include <expected>
#include <system_error>
#include <utility>

namespace tarno::sistema {

template <typename T, typename Politica>
class Maniglia {
 public:
  using Tipo = T;

  Maniglia() noexcept = default;
  // Takes `h` (a "none" value: nothing).
  explicit Maniglia(T h) noexcept : h_(h) {}
  Maniglia(Maniglia&& m) noexcept : h_(std::exchange(m.h_, Politica::nessuna())) {}
  Maniglia& operator=(Maniglia&& m) noexcept {
    if (this != &m) reimposta(std::exchange(m.h_, Politica::nessuna()));
    return *this;
  }
  Maniglia(const Maniglia&) = delete;
  Maniglia& operator=(const Maniglia&) = delete;
  ~Maniglia() { reimposta(); }

  // The handle, still owned here (a "none" value when there is none).
  T get() const noexcept { return h_; }
  bool valida() const noexcept { return Politica::valida(h_); }
  explicit operator bool() const noexcept { return valida(); }

  // Lets the one held go and takes `h`.
  void reimposta(T h = Politica::nessuna()) noexcept {
    const T vecchia = std::exchange(h_, h);
    if (Politica::valida(vecchia)) Politica::rilascia(vecchia);
  }
  // Gives the handle up without letting it go: the caller owns it now.
  [[nodiscard]] T rilascia() noexcept { return std::exchange(h_, Politica::nessuna()); }
  // Where a creating call writes a new handle; the one held is let go first.
  T* uscita() noexcept {
    reimposta();
    return &h_;
  }
  // Lets it go now and reports the outcome (bad_file_descriptor when there was none).
  std::expected<void, std::error_code> chiudi() noexcept
    requires requires(T h) { Politica::chiudi(h); }
  {
    const T h = std::exchange(h_, Politica::nessuna());
    if (!Politica::valida(h)) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    return Politica::chiudi(h);
  }

 private:
  T h_ = Politica::nessuna();
};

}  // namespace tarno::sistema
