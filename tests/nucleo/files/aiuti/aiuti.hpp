// Helpers of the file-store tests: temporary folders, file times (sistema_prova.hpp, one per
// system, chosen in CMake), and the verdict of a write killed at a chosen moment (the killing
// itself is POSIX's: posix/uccisione.hpp). Test code only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "sistema_prova.hpp"
#include "tarno/prova/file.hpp"

namespace tarno::prova {

inline std::chrono::system_clock::time_point giorni_fa(int giorni) {
  return std::chrono::system_clock::now() - std::chrono::days(giorni);
}

enum class Contenuto { vecchio, nuovo, altro };

struct Conteggi {
  int vecchi = 0;
  int nuovi = 0;
  int interrotti = 0;  // rounds that left a temporary file: killed inside the write
  int guasto = -1;     // the first round that found neither the old nor the new content
};

// Which of the two contents `letto` is.
inline Contenuto quale(std::string_view letto, std::string_view vecchio, std::string_view nuovo) {
  return letto == vecchio ? Contenuto::vecchio : letto == nuovo ? Contenuto::nuovo : Contenuto::altro;
}

// The verdict of every kill test: each round found the old or the new content, and the kills
// spanned the write (some before it, some inside it, some after), so the test cannot pass vacuously.
inline void controlla_uccisioni(const Conteggi& c) {
  EXPECT_EQ(c.guasto, -1) << "round " << c.guasto << " left neither the old nor the new content";
  EXPECT_GT(c.vecchi, 0);
  EXPECT_GT(c.nuovi, 0);
  EXPECT_GT(c.interrotti, 0);
}

}  // namespace tarno::prova
