// Documents: every navigation decided by the core before it starts, every window.open handed to
// it, a new top-level document judged as it replaces the window's, a failed load answered with
// the startup page, and the window shown at the first completed navigation.
#include "motore.hpp"

#include "tarno/protocollo.hpp"
#include "tarno/url/url.hpp"

namespace tarno::piattaforma::webview2 {

using sistema::largo;

void MotoreWebView2::su_navigazione(ICoreWebView2NavigationStartingEventArgs* a, Nucleo::Cornice cornice) {
  BOOL gesto = FALSE;
  annota(a->get_IsUserInitiated(&gesto), "motore web: gesto di una navigazione");
  auto indirizzo = testo_di(a, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
  if (!indirizzo) {
    annota(indirizzo.error(), "motore web: indirizzo di una navigazione");
    annota(a->put_Cancel(TRUE), "motore web: navigazione fermata");
    return;
  }
  if (!legami_.nucleo->navigazione(*indirizzo, cornice, gesto != FALSE)) {
    annota(a->put_Cancel(TRUE), "motore web: navigazione fermata");
    return;
  }
  if (cornice != Nucleo::Cornice::Principale) return;
  // The top document goes, and the deposits it held with it.
  scritture_mancate("documento non disponibile");
  UINT64 id = 0;
  if (SUCCEEDED(annota(a->get_NavigationId(&id), "motore web: numero di una navigazione"))) {
    navigazione_id_ = id;
    navigazione_indirizzo_ = std::move(*indirizzo);
  }
}

// Every window.open comes here; the shell never makes a window of the engine.
void MotoreWebView2::su_nuova_finestra(ICoreWebView2NewWindowRequestedEventArgs* a) {
  annota(a->put_Handled(TRUE), "motore web: nuova finestra gestita");
  BOOL gesto = FALSE;
  annota(a->get_IsUserInitiated(&gesto), "motore web: gesto di una nuova finestra");
  const auto indirizzo = testo_di(a, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
  if (!indirizzo) annota(indirizzo.error(), "motore web: indirizzo di una nuova finestra");
  else if (!indirizzo->empty()) legami_.nucleo->nuova_finestra(*indirizzo, gesto != FALSE);
}

// A top-level document has replaced the previous one, before anything of it runs: also one that
// no decision saw at its start (about:blank put in place by whoever navigated the window, which
// the engine may load without NavigationStarting, or before its answer counts). The core decides
// it as the Linux engine's committed loads are decided; a refused one gives way to the previous
// document or, without one, to the startup page. The engine's page for a failed load is left to
// that load's end (su_completata), which brings the startup page back.
void MotoreWebView2::su_documento(ICoreWebView2ContentLoadingEventArgs* a) {
  // The document that held the deposits is gone, whether or not its going was announced.
  scritture_mancate("documento non disponibile");
  BOOL pagina_errore = FALSE;
  if (a && SUCCEEDED(a->get_IsErrorPage(&pagina_errore)) && pagina_errore) return;
  const auto fonte = testo_di(vista_.get(), &ICoreWebView2::get_Source);
  if (!fonte) annota(fonte.error(), "motore web: indirizzo del documento");
  else if (legami_.nucleo->documento_insediato(*fonte)) return;
  annota(vista_->Stop(), "motore web: documento fermato");
  BOOL indietro = FALSE;
  if (SUCCEEDED(annota(vista_->get_CanGoBack(&indietro), "motore web: storia")) && indietro)
    annota(vista_->GoBack(), "motore web: ritorno al documento precedente");
  else if (!script_.indirizzo_iniziale.empty())
    annota(vista_->Navigate(largo(script_.indirizzo_iniziale).c_str()), "motore web: pagina iniziale");
}

// The window shows at the first completed navigation, whatever its outcome. A top-level load
// that failed (not one cancelled here) is the core's to report; the document it replaced is gone
// by then, so the startup page comes back in its place.
void MotoreWebView2::su_completata(ICoreWebView2NavigationCompletedEventArgs* a) {
  BOOL riuscita = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS errore{};
  UINT64 id = 0;
  if (a && SUCCEEDED(a->get_IsSuccess(&riuscita)) && !riuscita && SUCCEEDED(a->get_WebErrorStatus(&errore)) &&
      errore != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED && SUCCEEDED(a->get_NavigationId(&id)) &&
      id == navigazione_id_ && !navigazione_indirizzo_.empty()) {
    legami_.nucleo->caricamento_fallito(navigazione_indirizzo_);
    riporta_pagina_iniziale();
  }
  mostra_una_volta();
}

// Unlike the Linux engine, this one has replaced the window's document by the time a load fails.
// The startup page comes back, told that the viewer did not load (it then shows its absent view
// and starts no attempt by itself, so that a viewer that keeps failing is never tried in a loop).
// A failure of a page of the startup page's own origin is left as it is, for the same reason.
void MotoreWebView2::riporta_pagina_iniziale() {
  const auto iniziale = url::analizza(script_.indirizzo_iniziale);
  if (!iniziale) return;
  const std::string origine = iniziale->origine();
  if (origine == "null" || url::origine_di(navigazione_indirizzo_) == origine) return;
  std::string indirizzo = iniziale->href();
  indirizzo.erase(indirizzo.size() - iniziale->hash().size());
  indirizzo += protocollo::FRAMMENTO_NON_CARICATO;
  annota(vista_->Navigate(largo(indirizzo).c_str()), "motore web: pagina iniziale");
}

}  // namespace tarno::piattaforma::webview2
