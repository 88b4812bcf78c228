// Handing files to the page and model bytes between files and the page's own process: the
// window's part that moves a model's bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace tarno::piattaforma {

// The page-transfer members of the main window (Finestra). Every member runs on the UI thread.
class TrasferimentoPagina {
 public:
  virtual ~TrasferimentoPagina() = default;

  // UI thread. Hands the current top-level document the file at `percorso` as a File object that
  // the engine reads from disk when the page reads it, so that no copy passes through the shell.
  // The invocation script receives it under `id` (32 lower-case hexadecimal digits, chosen by
  // the caller and unguessable), at most once; an id not claimed within a minute lapses.
  // `preso` runs once, on the UI thread, when the engine has taken the file for the page; it is
  // dropped unrun when the id lapses or the page never claims it. False (and `preso` dropped)
  // when there is no page to hand it to.
  virtual bool porgi_file(const std::string& id, const std::filesystem::path& percorso,
                          std::function<void()> preso) = 0;

  // --- Model bytes in the page's own process ---
  // Files opened here are read or written by the engine's page process straight from or into the
  // top document's memory (the shell's extension there), so that no byte crosses a process
  // boundary. Only the top document of the viewer's exact origin takes part.
  //
  // UI thread. Whether the page's process runs the shell's extension: without it the two members
  // below fail and the commands keep to their other roads.
  virtual bool memoria_pagina() const = 0;
  // UI thread. Opens `percorso` for reading here and hands it to the page's process, which reads
  // it whole into an ArrayBuffer that the invocation function claims under `id` (32 lower-case
  // hex digits, unguessable; once, within a minute). False (and `letto` dropped) when the file
  // does not open as a regular file of at most `massimo` bytes, or there is no page process to
  // take it. Otherwise `letto` runs once, on the UI thread, when the page's process has ended the
  // read: true when it holds the file's bytes whole, false when the read failed (the file was cut
  // short or replaced meanwhile, memory ran short, the document or its process went away).
  virtual bool porgi_in_memoria(const std::string& id, const std::filesystem::path& percorso,
                                std::uint64_t massimo, std::function<void(bool)> letto) = 0;
  // UI thread. Drops the bytes the top document deposited under `id` (see scrivi_da_memoria)
  // without writing them: the command that named them answered without using them. Nothing
  // happens when there is no such deposit.
  virtual void lascia_deposito(const std::string& id) = 0;
  // UI thread. Creates or truncates `percorso` here (a link there is refused) and hands it to the
  // page's process, which writes into it the `byte` bytes the top document deposited under `id`
  // (the invocation function's deposit, named by the command's request) and drops the deposit.
  // `poi` runs exactly once, on the UI thread: success, or why the bytes were not all written.
  virtual void scrivi_da_memoria(const std::string& id, const std::filesystem::path& percorso,
                                 std::uint64_t byte,
                                 std::function<void(std::expected<void, std::string>)> poi) = 0;
};

}  // namespace tarno::piattaforma
