// A failed engine process. A page's process that ended or hangs is replaced by loading the
// document again, so that the window never stays blank; a lost browser process takes the
// controller with it, and the owner makes the engine anew. Other processes (GPU, utilities) the
// engine restarts by itself.
#include "motore.hpp"

namespace tarno::piattaforma::webview2 {

void MotoreWebView2::su_crollo(ICoreWebView2ProcessFailedEventArgs* a) {
  COREWEBVIEW2_PROCESS_FAILED_KIND tipo{};
  if (FAILED(annota(a->get_ProcessFailedKind(&tipo), "motore web: tipo di un processo fallito"))) return;
  switch (tipo) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      if (legami_.motore_perso) legami_.posta(legami_.motore_perso);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      scritture_mancate("processo della pagina terminato");
      annota(vista_->Reload(), "motore web: ricaricamento dopo il processo della pagina");
      break;
    default:
      break;
  }
  mostra_una_volta();
}

}  // namespace tarno::piattaforma::webview2
