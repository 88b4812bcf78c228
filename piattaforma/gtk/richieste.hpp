// The two custom schemes of the web context (their names in tarno/protocollo.hpp): the packaged
// assets (`tarno://localhost/…`) and the command channel (`ipc://localhost/<command>`). Internal
// to piattaforma/gtk.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::gtk {

// UI thread only. Registers both schemes on the default web context and serves them for as
// long as it lives (the whole run: the engine keeps calling it).
class Schemi {
 public:
  // `etichetta_di` names the window of a calling web view, or gives "" for any other view.
  Schemi(Nucleo& nucleo, const ImpostazioniApplicazione& imp,
         std::function<std::string(WebKitWebView*)> etichetta_di)
      : nucleo_(nucleo), imp_(imp), etichetta_di_(std::move(etichetta_di)) {}
  Schemi(const Schemi&) = delete;
  Schemi& operator=(const Schemi&) = delete;

  // Once, before the first web view loads anything.
  void registra(WebKitWebContext* contesto);

 private:
  static void su_risorsa(WebKitURISchemeRequest* richiesta, gpointer p);
  static void su_comando(WebKitURISchemeRequest* richiesta, gpointer p);

  Nucleo& nucleo_;
  const ImpostazioniApplicazione& imp_;
  std::function<std::string(WebKitWebView*)> etichetta_di_;
};

}  // namespace tarno::piattaforma::gtk
