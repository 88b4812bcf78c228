// The pending-file intake: files given by the system become pending files in `Stato`, are
// announced to the page, and are handed out by one-time token.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarno/protocollo.hpp"
#include "tarno/shell/stato.hpp"
#include "tarno/trasporto/trasporto.hpp"

namespace tarno::shell {

inline constexpr std::array<std::string_view, 11> ESTENSIONI_MODELLO = {
    "stl", "step", "stp", "igs", "iges", "3mf", "obj", "ply", "zip", "glb", "gltf"};

inline constexpr std::string_view TESTO_NOTIFICA =
    "window.TarnoPonte && window.TarnoPonte.fileInArrivo && window.TarnoPonte.fileInArrivo()";

// Largest file `contenuto_file` hands over, inclusive.
inline constexpr std::uintmax_t CONTENUTO_MAX_BYTE = protocollo::CONTENUTO_MAX_BYTE;

// A file handed to the page from the one open file the command made: checked (a regular file
// within the ceiling) on that open file when the page asked for it; the module of model bytes
// chooses how it reaches the page (trasporto::Trasporto::verso_pagina).
using FileSuDisco = trasporto::VersoPagina;
// What `contenuto_file` answers: the bytes, read at once, or the file left on disk.
using Contenuto = std::variant<std::vector<std::uint8_t>, FileSuDisco>;

// Pure; any thread. The accepted model paths among `argomenti`, in order: switches skipped,
// file URLs turned into local paths, relative paths joined to `cartella` (the launch's working
// folder; without an absolute one a relative path is refused), known extension, existing regular
// file (links followed). Every accepted path is absolute.
std::vector<std::filesystem::path> file_da_argomenti(std::span<const std::string> argomenti,
                                                      const std::optional<std::filesystem::path>& cartella);
Azione azione_da_argomenti(std::span<const std::string> argomenti);

// What the intake needs from the rest of the shell. Each member may be empty.
struct Collegamenti {
  // Any thread: posts "restore, show, focus" of the main window to the UI thread.
  std::function<void()> porta_avanti;
  // Any thread: posts a script evaluation in the main window's page to the UI thread.
  std::function<void(std::string)> valuta_script;
  // UI thread, after a file's content was handed to the page (not for reloads): remember it
  // in the recent files (which saves and asks for the submenu rebuild), add it to the user's
  // recently used documents, and start watching it. Called with no lock of the intake held.
  std::function<void(const std::filesystem::path&)> aperto;
  // Any thread, with no lock held: stop watching the current model.
  std::function<void()> smetti_di_sorvegliare;
};

class Intake {
 public:
  Intake(Stato& stato, Collegamenti collegamenti) : stato_(stato), c_(std::move(collegamenti)) {}

  // Any thread (the UI thread, or the watcher's for reloads). Queues and announces.
  void consegna_file(std::vector<std::filesystem::path> percorsi, Azione azione);
  // UI thread: a later launch's whole argument list (program path first) and working folder.
  void seconda_istanza(std::span<const std::string> argomenti, const std::filesystem::path& cartella);
  // UI thread: the program's own arguments (program path left out) and the process's working
  // folder (none when the system cannot say).
  void argomenti_di_avvio(std::span<const std::string> argomenti,
                          const std::optional<std::filesystem::path>& cartella);

  // The commands; synchronous, UI thread.
  nlohmann::ordered_json file_in_attesa();
  enum class ErroreContenuto { CodaNonDisponibile, GettoneSconosciuto, FileNonLeggibile, TroppoGrande };
  // Files up to `in_memoria` bytes are read into memory; larger ones (up to the ceiling) are
  // checked and answered as FileSuDisco, so that no copy of them passes through the shell.
  // A failed command changes nothing: the current path, the recent files and documents and the
  // watch change after a read, and for a file left on disk only in its `al_ritiro`.
  std::expected<Contenuto, ErroreContenuto> contenuto_file(std::uint64_t gettone,
                                                           std::uintmax_t in_memoria = CONTENUTO_MAX_BYTE);
  void nessun_percorso();

  // Any thread: a copy of the current model path.
  std::optional<std::filesystem::path> percorso_corrente();

 private:
  // Steps 5 and 6 of contenuto_file: the file is the model on screen.
  void consegnato(const FileInAttesa& voce);

  Stato& stato_;
  Collegamenti c_;
};

std::string_view testo_errore_contenuto(Intake::ErroreContenuto e);

// Why a file could not be taken for `contenuto_file`.
enum class ErroreLettura { NonLeggibile, TroppoGrande };
// Any thread. A file for `contenuto_file`, opened once without ever blocking (a FIFO put in its
// place is refused, never waited on) and checked on the open file: refused above the ceiling,
// read from that open file when it is at most `in_memoria` bytes, otherwise kept open for the
// page.
std::expected<Contenuto, ErroreLettura> leggi_contenuto(const std::filesystem::path& p,
                                                        std::uintmax_t in_memoria);

}  // namespace tarno::shell
