// File helpers shared by the unit tests: a temporary folder that removes itself, and whole-file
// writes and reads. Standard C++ only (the tests run on Linux and, under Wine, on Windows); test
// code only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tarno::prova {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class CartellaProva {
 public:
  CartellaProva() {
    // A name nobody has: created exclusively, another name tried when it exists.
    std::mt19937_64 caso{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
      auto p = base / ("tarno-prova-" + std::to_string(caso()));
      if (std::filesystem::create_directory(p)) {
        percorso_ = std::move(p);
        return;
      }
    }
    throw std::runtime_error("CartellaProva: no free name");
  }
  CartellaProva(const CartellaProva&) = delete;
  CartellaProva& operator=(const CartellaProva&) = delete;
  ~CartellaProva() {
    std::error_code e;
    std::filesystem::remove_all(percorso_, e);
  }
  const std::filesystem::path& percorso() const { return percorso_; }
  std::filesystem::path operator/(const std::filesystem::path& nome) const { return percorso_ / nome; }

 private:
  std::filesystem::path percorso_;
};

inline void scrivi_file(const std::filesystem::path& p, std::string_view contenuto) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(contenuto.data(), static_cast<std::streamsize>(contenuto.size()));
  if (!out) throw std::runtime_error("scrivi_file " + p.string());
}

inline std::string leggi_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("leggi_file " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of `byte` bytes that occupies no disk space (a hole where the file system has them).
inline void crea_file_sparso(const std::filesystem::path& p, std::uint64_t byte) {
  scrivi_file(p, "");
  std::filesystem::resize_file(p, byte);
}

}  // namespace tarno::prova
