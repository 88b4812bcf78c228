// The watcher of the open model: one file at a time, through a watch of its folder. When the file
// changes, the watch thread waits until the burst of changes is over and the file's size has
// settled, then hands the file back to the shell to be delivered again as a reload.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarno::files {

// The watch thread's timings. The defaults are the product's; tests shorten them.
struct TempiSorveglianza {
  std::chrono::milliseconds quiete{800};      // time without a change that ends a burst
  std::chrono::milliseconds intervallo{400};  // between the two size readings of one attempt
  int tentativi = 10;                         // stability attempts per burst
};

// What the watch thread waits on and reads. The real one waits on the watch's signal channel and
// the clock; tests give their own timeline.
class Attese {
 public:
  enum class Esito { Segnale, Scaduto, Chiuso };
  virtual ~Attese() = default;
  // Takes one signal, waiting up to `limite` (without a limit when none). Signals queued before
  // the channel closed are still taken; Chiuso only once none is left.
  virtual Esito attendi_segnale(std::optional<std::chrono::milliseconds> limite) = 0;
  // Waits `durata`; false when the watcher is going away and the thread should end now.
  virtual bool dormi(std::chrono::milliseconds durata) = 0;
  // The file's size from its metadata (links followed), or nothing when it cannot be read.
  virtual std::optional<std::uintmax_t> dimensione(const std::filesystem::path& percorso) = 0;
};

// The watch thread's loop, until the channel is closed and empty: wait for a signal, let the
// burst end (`quiete` without a signal), then up to `tentativi` times read the size, wait
// `intervallo`, read it again; two equal non-zero sizes call `cambiato` once. A burst whose
// attempts all fail is dropped; signals that came meanwhile start the next pass at once.
void ciclo_sorveglianza(Attese& attese, const std::filesystem::path& percorso, const TempiSorveglianza& tempi,
                        const std::function<void(const std::filesystem::path&)>& cambiato);

// What the watcher needs of the shell. Both any thread, called with no lock of the watcher held.
struct Sponda {
  // A copy of the current model path (taken under the shell state's lock), or none.
  std::function<std::optional<std::filesystem::path>()> percorso_corrente;
  // Queues `percorso` for delivery as a reload and announces it.
  std::function<void(std::filesystem::path)> ricarica;
};

// Any thread. Delivers `percorso` again when it is still the current model (files::stesso_percorso).
void file_cambiato(const Sponda& sponda, const std::filesystem::path& percorso);

// Creates a watch of the folder `cartella` that calls `segnale` on a thread of the watch (one call
// at a time; it returns quickly) each time the entry named `nome` in it (raw bytes) is created or
// modified, renames onto it included. The result keeps the watch running: once its last reference
// is dropped (any thread but the watch's own), the watch has stopped and `segnale` is destroyed.
// The shell makes it over the platform's folder watch; tests give their own.
using OsservaCartella = std::function<std::expected<std::shared_ptr<void>, std::string>(
    const std::filesystem::path& cartella, const std::filesystem::path& nome, std::function<void()> segnale)>;

// The active watch of the open model, if any. Lives as long as the shell's managed objects.
// Every failure is silent: the shell is then simply without a watch.
class Sorvegliante {
 public:
  Sorvegliante(OsservaCartella osserva, Sponda sponda, TempiSorveglianza tempi = {});
  // Stops the watch, waits for a delivery already under way, and lets no later one happen: the
  // watch threads still running end at their next wait without touching the shell.
  ~Sorvegliante();
  Sorvegliante(const Sorvegliante&) = delete;
  Sorvegliante& operator=(const Sorvegliante&) = delete;

  // Any thread (the UI thread in the shell). Stops the active watch, then watches `percorso`
  // (kept as given, not canonicalised): its folder (made absolute) without sub-folders, its name
  // as raw bytes. Nothing is watched when the path has no folder or no name, or the folder
  // cannot be watched.
  void avvia_sorveglianza(const std::filesystem::path& percorso);
  // Any thread. Stops the active watch, if any. A watch thread in the middle of a burst finishes
  // it, and delivers only if its file is still the current model.
  void ferma_sorveglianza();
  // Any thread. Whether a watch is active.
  bool attiva();

  struct Vita;  // what the watch threads share with the watcher; internal

 private:
  struct Sorveglianza;
  const OsservaCartella osserva_;
  const Sponda sponda_;
  const TempiSorveglianza tempi_;
  const std::shared_ptr<Vita> vita_;
  std::mutex blocco_;  // guards attiva_; held only to swap it, never while a watch is dropped
  std::unique_ptr<Sorveglianza> attiva_;
};

}  // namespace tarno::files
