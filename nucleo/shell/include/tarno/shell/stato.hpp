// The managed shell state of the pending-file intake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tarno::shell {

// What the page is to do with a delivered file.
enum class Azione : std::uint8_t { Apri = 0, Quota = 1, Ricarica = 2 };
std::string_view testo_azione(Azione a);  // "apri", "quota", "ricarica"

// An accepted model file: its path exactly as accepted (not canonicalised) and its action.
struct FileInAttesa {
  std::filesystem::path percorso;
  Azione azione = Azione::Apri;
};

// One lock over the four fields. Any thread; hold `blocco` only for short updates and copies,
// and take no other lock while holding it.
struct Stato {
  std::mutex blocco;
  std::vector<FileInAttesa> in_attesa;                  // arrival order
  std::optional<std::filesystem::path> percorso_corrente;  // the model on screen, from disk
  std::map<std::uint64_t, FileInAttesa> gettoni;         // at most one entry
  std::uint64_t ultimo_gettone = 0;                      // the last token issued
};

}  // namespace tarno::shell
