// How the buffer of a command's request body grows while the body is read. The page may announce
// the body's size (the invocation function sends "tarno-byte", so that a large body is held in one
// buffer of the right size), but an announcement is only a hint: the buffer never grows to more
// than twice what has actually arrived, so a header cannot size the shell's memory.
// Plain C++, internal to piattaforma/gtk. Pure; any thread.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>

namespace tarno::piattaforma::gtk {

struct CrescitaCorpo {
  static constexpr std::size_t INIZIALE = 64 * 1024;

  // The size announced in a header's value: decimal digits only, else nothing (0).
  static std::size_t annunciati(std::string_view valore) {
    std::size_t n = 0;
    const auto [fine, errore] = std::from_chars(valore.data(), valore.data() + valore.size(), n);
    return errore == std::errc{} && fine == valore.data() + valore.size() ? n : 0;
  }

  // The buffer before the first read: INIZIALE at most, less when a smaller size is announced
  // (one byte more than announced, so that the end shows without growing).
  static std::size_t iniziale(std::size_t previsti, std::size_t massimo) {
    return std::min({previsti > 0 && previsti < INIZIALE ? previsti + 1 : INIZIALE, massimo + 1});
  }

  // The buffer once `letti` bytes have filled it: twice what has arrived (INIZIALE at least),
  // no more than the announced size plus one while the body is within it, and never more than
  // `massimo` + 1 (the byte beyond the limit tells a body that is too large).
  static std::size_t successiva(std::size_t letti, std::size_t previsti, std::size_t massimo) {
    std::size_t n = std::max(letti > massimo ? massimo + 1 : letti * 2, INIZIALE);
    if (previsti >= letti && previsti < massimo) n = std::min(n, previsti + 1);
    return std::max(std::min(n, massimo + 1), letti);
  }
};

}  // namespace tarno::piattaforma::gtk
