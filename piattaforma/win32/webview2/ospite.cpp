#include "ospite.hpp"

#include <chrono>
#include <cstdio>
#include <memory>

#include "ambiente.hpp"
#include "lavori.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/protocollo/invocazione.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::webview2 {
namespace {

struct Stato {
  Nucleo& nucleo;
  win32::CodaUi& coda;
  win32::PiattaformaWin32& piattaforma;
  const ImpostazioniApplicazione& imp;
  std::shared_ptr<Caricatore> caricatore;  // loaded at the first engine, kept for the run
  bool ospitato = false;                    // an engine was hosted once in this run
  LavoriInDisparte lavori;                  // goes with the last engine and the platform, before the queue
};

void fallito(const Stato& s, win32::FinestraWin32& f, const std::string& motivo);

// Makes the engine for `f` and hosts it there. UI thread.
void crea(std::shared_ptr<Stato> s, win32::FinestraWin32& f, ImpostazioniFinestra imp) {
  if (!s->caricatore) {
    auto c = Caricatore::accanto_all_eseguibile();
    if (!c) return fallito(*s, f, c.error());
    s->caricatore = std::move(*c);
  }
  auto cache = s->piattaforma.cartella_cache();
  if (!cache) return fallito(*s, f, "cartella dei dati locali sconosciuta");

  std::string invocazione = protocollo::con_segreto(script_invocazione(), imp.segreto_invocazione);

  RichiestaMotore r;
  r.finestra = f.hwnd();
  r.cartella_dati = *cache / L"WebView2";
  r.origini = {sistema::largo(protocollo::ORIGINE_RISORSE_HTTPS)};
  if (!s->imp.origine_visore.empty()) r.origini.push_back(sistema::largo(s->imp.origine_visore));
  r.legami.nucleo = &s->nucleo;
  r.legami.etichetta = imp.etichetta;
  r.legami.posta = [coda = &s->coda](std::function<void()> fn) { coda->posta(std::move(fn)); };
  r.legami.mostra = [&f] { f.mostra(); };
  // The old engine goes when the new one is hosted; its window stays.
  r.legami.motore_perso = [s, &f, imp] {
    if (f.hwnd()) crea(s, f, imp);
  };
  r.legami.origine_visore = s->imp.origine_visore;
  r.legami.segreto = imp.segreto_invocazione;
  // A file read into the page's memory or a deposit written into one is the disk's work, never
  // the UI thread's; each runs on a thread of its own, which holds nothing of the engine's.
  r.legami.in_disparte = [s](std::function<void()> fn) { s->lavori.avvia(std::move(fn)); };
  r.legami.dopo = [coda = &s->coda](std::chrono::milliseconds attesa, std::function<void()> fn) {
    coda->dopo(attesa, std::move(fn));
  };
  r.script = {std::move(invocazione), imp.script_avvio, imp.indirizzo_iniziale};
  crea_motore(s->caricatore, std::move(r), [s, &f](std::expected<std::unique_ptr<MotoreWebView2>, std::string> m) {
    if (!f.hwnd()) return;  // the window went meanwhile
    if (!m) return fallito(*s, f, m.error());
    s->ospitato = true;
    f.ospita(std::move(*m));
  });
}

// Without an engine at start the program cannot work: the start fails (status 101) after a box
// that says what is missing, the window never shown and its state not saved. An engine lost later
// and not made anew leaves the window (and its menu) in place.
void fallito(const Stato& s, win32::FinestraWin32& f, const std::string& motivo) {
  const std::wstring testo = sistema::largo("Il motore web non si è avviato: " + motivo);
  if (!s.ospitato) {
    std::fprintf(stderr, "avvio di Tarno 3D Viewer non riuscito: motore web non avviato: %s\n", motivo.c_str());
    ::MessageBoxW(nullptr, testo.c_str(), L"Tarno 3D Viewer", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    ::PostQuitMessage(STATO_AVVIO_FALLITO);
    return;
  }
  std::fprintf(stderr, "motore web non avviato: %s\n", motivo.c_str());
  f.mostra();
  ::MessageBoxW(f.hwnd(), testo.c_str(), L"Tarno 3D Viewer", MB_OK | MB_ICONERROR);
}

}  // namespace

win32::PiattaformaWin32::Ospite ospite(Nucleo& nucleo, win32::CodaUi& coda, win32::PiattaformaWin32& piattaforma,
                                       const ImpostazioniApplicazione& imp) {
  auto s = std::make_shared<Stato>(Stato{nucleo, coda, piattaforma, imp, nullptr, false, {}});
  return [s](win32::FinestraWin32& f, const ImpostazioniFinestra& imp) { crea(s, f, imp); };
}

}  // namespace tarno::piattaforma::webview2
