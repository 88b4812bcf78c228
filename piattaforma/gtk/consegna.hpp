// The file hand-over of one web view: a file on disk given to the top-level document as a File
// object the engine reads from disk (see Finestra::porgi_file). Internal to piattaforma/gtk.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

#include "consegne.hpp"
#include "gobject.hpp"

namespace tarno::piattaforma::gtk {

// UI thread only. Lives no longer than the web view it serves.
class ConsegnaFile {
 public:
  explicit ConsegnaFile(WebKitWebView* vista);
  ConsegnaFile(const ConsegnaFile&) = delete;
  ConsegnaFile& operator=(const ConsegnaFile&) = delete;

  // Arms `id` for `percorso` and asks the page's invocation script to claim it; `preso` runs
  // when the engine has taken the file (see Finestra::porgi_file).
  void porgi(const std::string& id, const std::filesystem::path& percorso, std::shared_ptr<const sistema::FileAperto> file,
             std::function<void()> preso);

 private:
  static gboolean su_scelta_file(WebKitWebView*, WebKitFileChooserRequest* richiesta, gpointer p);

  WebKitWebView* vista_;  // not owned
  Consegne consegne_;     // files armed by porgi, claimed by the page's chooser request
  Segnale scelta_;        // run-file-chooser
};

}  // namespace tarno::piattaforma::gtk
