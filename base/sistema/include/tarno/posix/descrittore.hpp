// The owner of one POSIX file descriptor: closes it when it goes, unless it was closed or let go
// before. Move-only. Any thread; one owner is not shared between threads without a lock.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <expected>
#include <system_error>
#include <utility>

namespace tarno::posix {

class Descrittore {
 public:
  // Takes `fd` (-1: nothing).
  explicit Descrittore(int fd = -1) noexcept : fd_(fd) {}
  Descrittore(Descrittore&& d) noexcept : fd_(std::exchange(d.fd_, -1)) {}
  Descrittore& operator=(Descrittore&& d) noexcept {
    if (this != &d) reimposta(std::exchange(d.fd_, -1));
    return *this;
  }
  Descrittore(const Descrittore&) = delete;
  Descrittore& operator=(const Descrittore&) = delete;
  ~Descrittore() { reimposta(); }

  int get() const noexcept { return fd_; }
  bool valido() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valido(); }

  // Closes the one held (errors ignored) and takes `fd`.
  void reimposta(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Lets go of the descriptor without closing it: the caller owns it now.
  [[nodiscard]] int rilascia() noexcept { return std::exchange(fd_, -1); }
  // Closes now and reports the outcome: a failed close can mean data that never reached the file.
  // An interrupted close has released the descriptor all the same (Linux) and is not a failure.
  std::expected<void, std::error_code> chiudi() noexcept {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
    return {};
  }

 private:
  int fd_;
};

}  // namespace tarno::posix
