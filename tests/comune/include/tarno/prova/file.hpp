// File helpers shared by the unit tests: a temporary folder that removes itself, and whole-file
// writes and reads. POSIX; test code only.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tarno::prova {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class CartellaProva {
 public:
  CartellaProva() {
    std::string modello = (std::filesystem::temp_directory_path() / "tarno-prova-XXXXXX").string();
    if (::mkdtemp(modello.data()) == nullptr) throw std::runtime_error("mkdtemp");
    percorso_ = modello;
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

// A file of `byte` bytes that occupies no disk space (a hole).
inline void crea_file_sparso(const std::filesystem::path& p, std::uint64_t byte) {
  scrivi_file(p, "");
  if (::truncate(p.c_str(), static_cast<off_t>(byte)) != 0) throw std::runtime_error("truncate " + p.string());
}

}  // namespace tarno::prova
