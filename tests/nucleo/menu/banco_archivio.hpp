// The recent-files store's test folder: a configuration folder and a few real model files in a
// temporary folder. Test code only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tarno/menu/archivio_recenti.hpp"
#include "tarno/prova/file.hpp"

namespace tarno::menu {

class BancoArchivio : public ::testing::Test {
 protected:
  prova::CartellaProva dir;
  std::filesystem::path config = dir / "config" / "id";
  std::filesystem::path file = config / "recenti.json";

  void SetUp() override { std::filesystem::create_directories(dir / "m"); }

  // The model `nome` in the folder m, made on first use.
  std::filesystem::path modello(const std::string& nome) {
    const std::filesystem::path p = dir / "m" / nome;
    if (!std::filesystem::exists(p)) prova::scrivi_file(p, "solid " + nome);
    return p;
  }
  std::string scritto(const Recenti& r) { return *serializza_recenti(r); }
};

}  // namespace tarno::menu
