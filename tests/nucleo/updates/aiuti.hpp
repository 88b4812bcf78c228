// Helpers of the updater's tests: key pairs and signatures made by the minisign tool itself, and
// tar.gz archives with any entries (hostile ones included) written through libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarno/prova/file.hpp"

extern char** environ;

namespace tarno::prova {

// Runs a program with its arguments and waits for it; throws unless it ends with status 0.
inline void esegui(std::vector<std::string> argomenti) {
  std::vector<char*> argv;
  for (auto& a : argomenti) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its chatter on standard output stays out of the test log.
  posix_spawn_file_actions_t azioni;
  ::posix_spawn_file_actions_init(&azioni);
  ::posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int esito = ::posix_spawnp(&pid, argv[0], &azioni, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&azioni);
  if (esito != 0) throw std::runtime_error("posix_spawnp " + argomenti[0]);
  int stato = 0;
  if (::waitpid(pid, &stato, 0) != pid || !WIFEXITED(stato) || WEXITSTATUS(stato) != 0)
    throw std::runtime_error("fallito: " + argomenti[0] + " " + argomenti[1]);
}

struct CoppiaChiavi {
  std::filesystem::path pubblica, segreta;
  std::string riga;  // the public key's base64 line
};

// A new minisign key pair (secret key not encrypted) named `nome` in `cartella`.
inline CoppiaChiavi crea_chiavi(const std::filesystem::path& cartella, const std::string& nome) {
  CoppiaChiavi c{cartella / (nome + ".pub"), cartella / (nome + ".key"), {}};
  esegui({"minisign", "-G", "-W", "-f", "-p", c.pubblica, "-s", c.segreta});
  const std::string testo = leggi_file(c.pubblica);
  const auto inizio = testo.find('\n') + 1;
  c.riga = testo.substr(inizio, testo.find('\n', inizio) - inizio);
  return c;
}

// The text of the signature file minisign makes for `file`: pre-hashed by default, or in its
// legacy form; with `commento` as trusted comment when given.
inline std::string firma_con_minisign(const std::filesystem::path& file, const CoppiaChiavi& chiavi,
                                      bool legacy = false, const std::string& commento = {}) {
  const auto uscita = std::filesystem::path(file.string() + ".minisig");
  std::vector<std::string> a{"minisign", "-S", "-s", chiavi.segreta, "-m", file, "-x", uscita};
  if (legacy) a.emplace_back("-l");
  if (!commento.empty()) {
    a.emplace_back("-t");
    a.push_back(commento);
  }
  esegui(std::move(a));
  return leggi_file(uscita);
}

// The trusted comment the release tooling signs a package with: its file name and its version,
// tab-separated.
inline std::string commento_rilascio(const std::string& file, const std::string& versione) {
  return "file:" + file + "\tversion:" + versione;
}

// A package signed as the release tooling signs it: minisign's pre-hashed signature whose trusted
// comment names the file and `versione`.
inline std::string firma_rilascio(const std::filesystem::path& file, const CoppiaChiavi& chiavi,
                                  const std::string& versione) {
  return firma_con_minisign(file, chiavi, false,
                            commento_rilascio(file.filename().string(), versione));
}

// One entry of a test archive.
struct VoceProva {
  std::string nome;
  enum class Tipo { File, Cartella, Simbolico, Fisso, Dispositivo, Fifo } tipo = Tipo::File;
  std::string contenuto;  // a file's bytes, or a link's target
  unsigned modo = 0644;
};

inline VoceProva file(std::string nome, std::string contenuto, unsigned modo = 0644) {
  return {std::move(nome), VoceProva::Tipo::File, std::move(contenuto), modo};
}
inline VoceProva cartella(std::string nome) { return {std::move(nome), VoceProva::Tipo::Cartella, {}, 0755}; }
inline VoceProva simbolico(std::string nome, std::string verso) {
  return {std::move(nome), VoceProva::Tipo::Simbolico, std::move(verso), 0777};
}
inline VoceProva fisso(std::string nome, std::string verso) {
  return {std::move(nome), VoceProva::Tipo::Fisso, std::move(verso), 0644};
}

// A name inside the top-level folder of a release archive of `versione` (1.2.0 unless told).
inline std::string rilascio(const std::string& nome, const std::string& versione = "1.2.0") {
  return "tarno-3d-viewer-" + versione + "-linux-x86_64/" + nome;
}

// Writes a gzip-compressed tar (pax) archive of `voci`, names exactly as given.
inline void crea_archivio(const std::filesystem::path& percorso, const std::vector<VoceProva>& voci) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, percorso.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("archivio non creato");
  for (const auto& v : voci) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, v.nome.c_str());
    archive_entry_set_perm(e, v.modo);
    switch (v.tipo) {
      case VoceProva::Tipo::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(v.contenuto.size()));
        break;
      case VoceProva::Tipo::Cartella: archive_entry_set_filetype(e, AE_IFDIR); break;
      case VoceProva::Tipo::Simbolico:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, v.contenuto.c_str());
        break;
      case VoceProva::Tipo::Fisso:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, v.contenuto.c_str());
        break;
      case VoceProva::Tipo::Dispositivo:
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_rdev(e, makedev(1, 3));
        break;
      case VoceProva::Tipo::Fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
    }
    archive_write_header(a, e);
    if (v.tipo == VoceProva::Tipo::File && !v.contenuto.empty())
      archive_write_data(a, v.contenuto.data(), v.contenuto.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Every path under `radice`, relative, sorted: what a test compares before and after.
inline std::vector<std::string> elenco(const std::filesystem::path& radice) {
  std::vector<std::string> nomi;
  for (const auto& e : std::filesystem::recursive_directory_iterator(radice))
    nomi.push_back(e.path().lexically_relative(radice).string());
  std::sort(nomi.begin(), nomi.end());
  return nomi;
}

}  // namespace tarno::prova
