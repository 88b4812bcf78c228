// How often a page may send the user's default browser somewhere without the user asking.
#pragma once

#include <chrono>
#include <optional>

namespace tarno::shell {

// Hand-overs to the default browser that no user gesture started (a script's navigation or
// window.open) pass at most once per INTERVALLO; a user's own click always passes and does not
// count. Not thread-safe: the UI thread only, like the window's decisions that use it.
class LimiteBrowser {
 public:
  using Orologio = std::chrono::steady_clock;
  static constexpr std::chrono::seconds INTERVALLO{3};

  bool ammetti(bool gesto, Orologio::time_point adesso) {
    if (gesto) return true;
    if (ultima_ && adesso - *ultima_ < INTERVALLO) return false;
    ultima_ = adesso;
    return true;
  }

 private:
  std::optional<Orologio::time_point> ultima_;  // the last hand-over without a gesture
};

}  // namespace tarno::shell
