// Handing files to the page and model bytes between files and the page's own process: the
// window's part that moves a model's bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tarno/sistema/file.hpp"

namespace tarno::piattaforma {

// The page-transfer members of the main window (Finestra). Every member runs on the UI thread.
class TrasferimentoPagina {
 public:
  virtual ~TrasferimentoPagina() = default;

  // UI thread. Hands the current top-level document the file at `percorso` as a File object that
  // the engine reads from disk when the page reads it, so that no copy passes through the shell.
  // The invocation script receives it under `id` (32 lower-case hexadecimal digits, chosen by
  // the caller and unguessable), at most once; an id not claimed within a minute lapses.
  // `file` is the core's open file that `percorso` named (kept here until the hand-over): the
  // engine gets the path only while it still names that same file, unchanged; otherwise the
  // hand-over fails as a lapsed one does, so that the page never gets a File other than the file
  // whose bytes it was given. `preso` runs once, on the UI thread, when the engine has taken the
  // file for the page; it is dropped unrun when the id lapses, the page never claims it or the
  // file changed. False (and `preso` dropped) when there is no page to hand it to.
  virtual bool porgi_file(const std::string& id, const std::filesystem::path& percorso,
                          std::shared_ptr<const sistema::FileAperto> file, std::function<void()> preso) = 0;

  // --- Model bytes in the page's own process ---
  // Primitive transfers between a file the core opened and the top document's memory, made by the
  // engine's page process (the shell's extension there), so that no byte crosses a process
  // boundary. Only the top document of the viewer's exact origin takes part. They know nothing of
  // commands; the core chooses when to use them (tarno_trasporto).
  //
  // UI thread. Whether the page's process runs the shell's extension: without it the two members
  // below fail and the core keeps to its other roads.
  virtual bool memoria_pagina() const = 0;
  // UI thread. Hands the page's process the open `file` (a regular file the core checked, of
  // `byte` bytes), which reads it whole into an ArrayBuffer that the invocation function claims
  // under `id` (32 lower-case hex digits, unguessable; once, within a minute). The core keeps its
  // own `file`. False (and `letto` dropped) when there is no page process to take it. Otherwise
  // `letto` runs once, on the UI thread, when the page's process has ended the read: true when it
  // holds the bytes whole, false when the read failed (the file was cut short, memory ran short,
  // the document or its process went away).
  virtual bool porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                std::function<void(bool)> letto) = 0;
  // UI thread. Drops the bytes the top document deposited under `id` (see scrivi_da_memoria)
  // without writing them. Nothing happens when there is no such deposit.
  virtual void lascia_deposito(const std::string& id) = 0;
  // UI thread. Hands the page's process the open `file` (created empty for writing by the core,
  // which keeps its own), into which it writes from its start the `byte` bytes the top document
  // deposited under `id`, and drops the deposit. `poi` runs exactly once, on the UI thread:
  // success, or why the bytes were not all written.
  virtual void scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                 std::function<void(std::expected<void, std::string>)> poi) = 0;
};

}  // namespace tarno::piattaforma
