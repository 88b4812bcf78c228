// The ground of the updater's tests at library level: a per-user install of version 1.1.0 in a
// temporary folder (`versioni/1.1.0` with its executable, `corrente` pointing at it), an HTTPS
// server on loopback with a certificate only these settings trust, and the release key pair made
// by the minisign tool. Each test sets `imp_.endpoint` to the manifest address it serves.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "aiuti.hpp"
#include "server_prova.hpp"
#include "tarno/updates/aggiornatore.hpp"

namespace tarno::updates {

class BancoAggiornamenti : public ::testing::Test {
 protected:
  static constexpr auto ID = "example.tarno.viewer.prova";

  void SetUp() override {
    namespace fs = std::filesystem;
    const auto cert = prova::crea_certificato("DNS:localhost,IP:127.0.0.1");
    prova::scrivi(tmp_ / "ca.pem", cert.pem);
    server_ = std::make_unique<prova::ServerProva>(cert);
    chiavi_ = prova::crea_chiavi(tmp_.percorso(), "rilascio");
    radice_ = tmp_ / "dati" / ID;
    fs::create_directories(radice_ / "versioni/1.1.0/bin");
    prova::scrivi_file(radice_ / "versioni/1.1.0/bin/tarno-3d-viewer", "vecchia");
    fs::create_directory_symlink("versioni/1.1.0", radice_ / "corrente");
    fs::create_symlink("corrente/bin/tarno-3d-viewer", radice_ / "tarno-3d-viewer");
    imp_.chiave = chiavi_.riga;
    imp_.versione = "1.1.0";
    imp_.identificatore = ID;
    imp_.rete = {(tmp_ / "ca.pem").string(), "localhost"};
    imp_.cartella_scarichi = tmp_ / "cache/aggiornamenti";
    imp_.eseguibile = radice_ / "versioni/1.1.0/bin/tarno-3d-viewer";
  }

  // The server's address for `percorso`.
  std::string indirizzo(const std::string& percorso) const {
    return "https://localhost:" + std::to_string(server_->porta()) + percorso;
  }
  // A good package of `versione` (the next one unless told): the archive's bytes.
  std::string pacchetto_valido(const std::string& versione = "1.2.0") {
    prova::crea_archivio(tmp_ / "p.tar.gz",
                         {prova::file(prova::rilascio("bin/tarno-3d-viewer", versione), "#!/bin/sh\n", 0755)});
    return prova::leggi_file(tmp_ / "p.tar.gz");
  }
  // The manifest of version `versione` (written as it is) with the package at `url` and its
  // signature file's text, both as JSON strings.
  static std::string testo_manifesto(const std::string& versione, const std::string& url,
                                     const std::string& firma) {
    return R"({"version":")" + versione + R"(","platforms":{"linux-x86_64":{"url":)" + stringa_json(url) +
           R"(,"signature":)" + stringa_json(firma) + "}}}";
  }
  static std::string stringa_json(const std::string& s) {
    std::string q = "\"";
    for (const char c : s) {
      if (c == '\n') q += "\\n";
      else if (c == '\t') q += "\\t";
      else if (c == '"' || c == '\\') q += std::string("\\") + c;
      else q += c;
    }
    return q + "\"";
  }
  static prova::Risposta risposta(int stato, std::string corpo, std::string intestazioni = {}) {
    prova::Risposta r;
    r.stato = stato;
    r.corpo = std::move(corpo);
    r.intestazioni = std::move(intestazioni);
    return r;
  }

  prova::CartellaProva tmp_;
  std::unique_ptr<prova::ServerProva> server_;
  prova::CoppiaChiavi chiavi_;
  std::filesystem::path radice_;
  ImpostazioniAggiornatore imp_;
};

}  // namespace tarno::updates
