// The native dialogs and boxes the core shows: message and question boxes, the open and save
// dialogs, and system notifications.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarno::piattaforma {

// What the native save dialog proposes: one filter (its name and single extension), the folder
// it starts in (none: the dialog's own choice) and the file name. Plain data; any thread.
struct DialogoSalva {
  std::string nome_filtro;
  std::string estensione;
  std::optional<std::filesystem::path> cartella;
  std::string nome_file;
};

// A file type offered by the open dialog: its name and extensions (matched in any letter case).
// Plain data; any thread.
struct FiltroFile {
  std::string nome;
  std::vector<std::string> estensioni;  // without the dot
};

// The dialogs and boxes part of the platform (Piattaforma). Thread rules at each member.
class Dialoghi {
 public:
  virtual ~Dialoghi() = default;

  // ---- Native message boxes ----
  // Any thread. Shows a native information box (title, message, one OK button) over the main
  // window when there is one. Never blocks: it returns at once, the box is shown on the UI thread
  // in posting order and stays until the user closes it; its answer is ignored. One box of a
  // kind at a time: while a box with the same title and message is on screen, it comes forward
  // instead of a second one.
  virtual void messaggio_informativo(std::string titolo, std::string messaggio) = 0;
  // Any thread. Shows a native question box (title, message, an accept and a decline button with
  // the given labels) over the main window on the UI thread and returns at once. `risposta` runs
  // once, on the UI thread: true when the accept button was chosen; false when the other one was,
  // when the box was closed, or when it could not be shown. While the same question (title and
  // message) is on screen, that box comes forward and `risposta` is false at once.
  virtual void chiedi_conferma(std::string titolo, std::string messaggio, std::string accetta,
                               std::string rifiuta, std::function<void(bool)> risposta) = 0;

  // ---- Save and open dialogs ----
  // UI thread. Shows the native save dialog, with no owner window and no title of ours, and
  // returns at once: the event loop runs while the user decides. The dialog itself asks before
  // an existing file is replaced. `poi` runs exactly once, on the UI thread, with the chosen
  // path, or with nothing when the user cancelled or the answer is not a local path.
  virtual void dialogo_salva(const DialogoSalva& proposte,
                             std::function<void(std::optional<std::filesystem::path>)> poi) = 0;
  // UI thread. Shows the system's open dialog (title, one filter, starting folder when given)
  // without blocking the event loop; `poi` runs later on the UI thread with the chosen file, or
  // nothing when the dialog was cancelled or failed.
  virtual void scegli_file(std::string titolo, FiltroFile filtro,
                           std::optional<std::filesystem::path> cartella,
                           std::function<void(std::optional<std::filesystem::path>)> poi) = 0;

  // ---- Notifications ----
  // UI thread. Shows a system notification from this application; failures are ignored.
  virtual void notifica(const std::string& titolo, const std::string& corpo) = 0;
};

}  // namespace tarno::piattaforma
