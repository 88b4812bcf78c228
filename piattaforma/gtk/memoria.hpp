// The UI process's side of the shell's extension in the page's web process (estensione/): files
// the shell opened here travel to the page's process as open descriptors, and the page's memory is
// read or written there, so that model bytes never cross a process boundary.
// Internal to piattaforma/gtk. UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <string>

#include "gobject.hpp"
#include "tarno/sistema/file.hpp"

namespace tarno::piattaforma::gtk {

// Before anything loads in `contesto`: names to WebKit the folder of the shell's extension (beside
// the executable, as installed) and gives it the viewer's exact origin, the only one it serves.
// False when the extension is not there; the line saying so has then been written on stderr.
bool prepara_estensione(WebKitWebContext* contesto, const std::string& origine_visore);

class ViaMemoria {
 public:
  // Follows `vista`: its page's extension says when it runs, and a new web process starts
  // without it until it says so again. When the page finishes loading a document without the
  // extension having spoken, one line on stderr says the shell keeps to the roads without it
  // (unless `gia_detto`: prepara_estensione said it already).
  ViaMemoria(WebKitWebView* vista, bool gia_detto);
  ViaMemoria(const ViaMemoria&) = delete;
  ViaMemoria& operator=(const ViaMemoria&) = delete;

  // Whether the extension runs in the process of the view's page.
  bool pronta() const { return pronta_; }

  // Hands the open `file` (a regular file of `byte` bytes; a duplicate of its descriptor goes) to
  // the page's process, which reads it whole into an ArrayBuffer for the top document's
  // invocation function under `id`. False when the extension is not running (nothing is sent then,
  // and `letto` is dropped). Otherwise `letto` runs once, on the UI thread, when the page's process
  // ended the read: true when it holds the bytes whole.
  bool porgi(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte, std::function<void(bool)> letto);

  // Tells the page's process to drop the deposit `id` unwritten. Nothing when the extension is
  // not running.
  void lascia(const std::string& id);

  // Hands the open `file` (a duplicate of its descriptor) to the page's process, which writes into
  // it the `byte` bytes the top document deposited under `id`. Nothing is opened here by name.
  // `poi` runs once, on the UI thread, when the page's process answered: success, or the reason
  // the bytes were not (all) written.
  void scrivi(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
              std::function<void(std::expected<void, std::string>)> poi);

 private:
  WebKitWebView* vista_;  // owns this object's owner; outlives it
  bool pronta_ = false;
  bool detto_;
  std::list<Segnale> segnali_;
};

}  // namespace tarno::piattaforma::gtk
