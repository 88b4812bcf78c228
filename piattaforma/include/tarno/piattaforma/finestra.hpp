// The main window: its settings, its remembered geometry and what the core asks of it.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "tarno/piattaforma/trasferimento.hpp"

namespace tarno::piattaforma {

// The main window's geometry as remembered between runs, in the desktop's logical pixels: the
// inner size, and the position of the window's frame on the whole desktop. Plain data; any thread.
struct StatoFinestra {
  int x = 0, y = 0;
  int larghezza = 0, altezza = 0;  // 0 × 0: no size known
  bool posizione = false;          // x and y are known
  bool massimizzata = false, schermo_intero = false;
};

// A rectangle of the desktop, in logical pixels. Plain data; any thread.
struct Rettangolo {
  int x = 0, y = 0, larghezza = 0, altezza = 0;
};

// Plain data; any thread.
struct ImpostazioniFinestra {
  std::string etichetta;       // "main"
  std::string titolo;
  int larghezza = 0, altezza = 0;          // inner size, logical pixels
  int larghezza_min = 0, altezza_min = 0;  // minimum inner size
  std::string indirizzo_iniziale;  // the packaged startup page
  std::string script_avvio;        // injected at document start, top frame only
  // The run's secret that the shell's own invocation function (injected by the backend before
  // `script_avvio`) sends with every command; it lives only in that function's closure.
  std::string segreto_invocazione;
  // The geometry of an earlier run, already brought onto the current screens (the size is at
  // least the minimum): applied when the window is created. None: the size above, centred.
  std::optional<StatoFinestra> stato;
};

// The main window. Every member runs on the UI thread only; the page-transfer members are
// TrasferimentoPagina's.
class Finestra : public TrasferimentoPagina {
 public:
  virtual ~Finestra() = default;
  // UI thread.
  virtual void mostra() = 0;
  // UI thread.
  virtual void massimizza() = 0;
  // UI thread. Restore if minimised, show, give the keyboard focus; failures are ignored.
  virtual void porta_avanti() = 0;
  // UI thread.
  virtual std::expected<void, std::string> naviga(const std::string& indirizzo) = 0;
  // UI thread. Evaluates `script` in the current top-level document; result and failure are
  // ignored.
  virtual void valuta_script(const std::string& script) = 0;

  // ---- progress and attention ----
  // UI thread. The progress indicator of the application's entry in the desktop's launcher or
  // taskbar: none, a bar at `valore` out of 100 (Normale only), or busy without a value. Kept by
  // the desktop until the next call. Failures are ignored.
  enum class Avanzamento { Nessuno, Normale, Indeterminato };
  virtual void imposta_avanzamento(Avanzamento stato, int valore) = 0;
  // UI thread. Whether the window has the input focus; an error when the system cannot tell.
  virtual std::expected<bool, std::string> ha_il_fuoco() = 0;
  // UI thread. Asks for the user's attention without bringing the window forward (the desktop
  // marks its entry); the request ends when the window gets the focus. Failures are ignored.
  virtual void richiedi_attenzione() = 0;
  // UI thread. The geometry to remember: the last size and position the window had while
  // neither maximised nor full screen, and whether it is maximised or full screen now.
  virtual StatoFinestra stato() const = 0;

  // UI thread. Whether the window is in full screen; nothing when it cannot tell.
  virtual std::optional<bool> schermo_intero() = 0;
  // UI thread. Asks the window manager for full screen on or off; failures are ignored.
  virtual void imposta_schermo_intero(bool acceso) = 0;
};

}  // namespace tarno::piattaforma
