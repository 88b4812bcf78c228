// The Windows backend: the single instance, the message loop (the UI thread), the platform
// services the core asks for. The window is in finestra.cpp, the menu in menu.cpp.
#include "applicazione.hpp"

#include <commctrl.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>

#include "dialoghi.hpp"
#include "osservazione.hpp"
#include "ospite.hpp"
#include "tarno/sistema/processo.hpp"
#include "risorse.hpp"
#include "sistema.hpp"
#include "tarno/piattaforma/thread_ui.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::win32 {

namespace fs = std::filesystem;

PiattaformaWin32::PiattaformaWin32(CodaUi& coda, Nucleo& nucleo, const ImpostazioniApplicazione& imp,
                                   std::unique_ptr<Barra> barra, Istanza* istanza)
    : coda_(coda), nucleo_(nucleo), imp_(imp), barra_(std::move(barra)), istanza_(istanza) {}

// The body releases both while barra_ and menu_ still exist: the icon removes itself through
// barra_, and the window was given raw pointers to both.
PiattaformaWin32::~PiattaformaWin32() {
  vassoio_.reset();  // its icon goes before the window it speaks to
  finestra_.reset();
}

void PiattaformaWin32::sul_thread_ui(std::function<void()> fn) { coda_.posta(std::move(fn)); }

// Makes this platform's single window. finestra_ is cleared only in the destructor, so a second
// call fails even after the first window was destroyed. The window takes the menu's raw pointer
// here, null when imposta_menu has not run, so the menu has to be set first.
std::expected<Finestra*, std::string> PiattaformaWin32::crea_finestra(const ImpostazioniFinestra& imp) {
  if (!coda_.sul_thread_ui()) return std::unexpected("fuori dal thread dell'interfaccia");
  if (finestra_) return std::unexpected("la finestra esiste già");
  auto f = FinestraWin32::crea(imp, {&nucleo_, menu_.get(), barra_.get()});
  if (!f) return std::unexpected(f.error());
  finestra_ = std::move(*f);
  // Both callbacks look vassoio_ up when they run, since the icon does not exist before the first
  // notification.
  finestra_->al_ritorno([this] {
    if (vassoio_) vassoio_->ritira();
  });
  finestra_->al_vassoio([this](LPARAM l) {
    if (vassoio_) vassoio_->evento(l);
  });
  if (ospite_) ospite_(*finestra_, imp);
  return finestra_.get();
}

FinestraWin32* PiattaformaWin32::principale() const { return finestra_ && finestra_->hwnd() ? finestra_.get() : nullptr; }
HACCEL PiattaformaWin32::acceleratori() const { return menu_ ? menu_->acceleratori() : nullptr; }
HWND PiattaformaWin32::proprietario() const { return principale() ? principale()->hwnd() : nullptr; }

Finestra* PiattaformaWin32::finestra(std::string_view etichetta) {
  auto* f = principale();
  return f && f->etichetta() == etichetta ? f : nullptr;
}

std::vector<Rettangolo> PiattaformaWin32::schermi() {
  std::vector<Rettangolo> aree;
  // One scale, from the system DPI, turns pixels into logical units for all monitors. At 144 DPI
  // it is 1.5, and a work area 2560 pixels wide becomes 1706, the fraction being cut off.
  const double scala = ::GetDpiForSystem() / 96.0;
  // A capturing lambda cannot be the Windows callback itself, so its address travels in the LPARAM
  // to a captureless one. The pointer stays valid because EnumDisplayMonitors returns after the
  // last callback.
  auto raccogli = [&](HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) return;
    const RECT& r = info.rcWork;
    const Rettangolo area{static_cast<int>(r.left / scala), static_cast<int>(r.top / scala),
                          static_cast<int>((r.right - r.left) / scala), static_cast<int>((r.bottom - r.top) / scala)};
    // The primary monitor goes to the front wherever the enumeration meets it; the others keep
    // their enumeration order.
    if (info.dwFlags & MONITORINFOF_PRIMARY) aree.insert(aree.begin(), area);
    else aree.push_back(area);
  };
  using Raccogli = decltype(raccogli);
  ::EnumDisplayMonitors(nullptr, nullptr,
                        [](HMONITOR m, HDC, LPRECT, LPARAM p) -> BOOL {
                          (*reinterpret_cast<Raccogli*>(p))(m);
                          return TRUE;
                        },
                        reinterpret_cast<LPARAM>(&raccogli));
  return aree;
}

void PiattaformaWin32::apri_nel_browser(const std::string& indirizzo) { apri_indirizzo(indirizzo); }

void PiattaformaWin32::aggiungi_documento_recente(const fs::path& percorso) { documento_recente(percorso); }

// Settings go under the roaming profile, which Windows can carry to the user's other machines; the
// cache goes under the local one, which stays on this machine.
std::optional<fs::path> PiattaformaWin32::cartella_configurazione() {
  return cartella_nota(FOLDERID_RoamingAppData, imp_.identificatore);
}
std::optional<fs::path> PiattaformaWin32::cartella_cache() {
  return cartella_nota(FOLDERID_LocalAppData, imp_.identificatore);
}

std::string PiattaformaWin32::lingua_preferita() { return prima_lingua(); }

void PiattaformaWin32::messaggio_informativo(std::string titolo, std::string messaggio) {
  // The texts move into the queued job, which outlives this call. The owner window is looked up
  // when the job runs, so it is null if the window has been destroyed meanwhile.
  coda_.posta([this, titolo = std::move(titolo), messaggio = std::move(messaggio)] {
    mostra_informazione(proprietario(), titolo, messaggio);
  });
}

std::expected<std::unique_ptr<OsservazioneCartella>, std::string> PiattaformaWin32::osserva_cartella(
    const fs::path& cartella, GestoreCartella gestore) {
  return osserva_con_rdcw(cartella, std::move(gestore));
}

void PiattaformaWin32::dialogo_salva(const DialogoSalva& proposte,
                                     std::function<void(std::optional<fs::path>)> poi) {
  solo_thread_ui();
  coda_.posta([proposte, poi = std::move(poi)] { poi(scegli_dove_salvare(proposte)); });
}

void PiattaformaWin32::notifica(const std::string& titolo, const std::string& corpo) {
  solo_thread_ui();
  const HWND hwnd = proprietario();
  if (!hwnd) return;
  if (!vassoio_) {
    HICON icona = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (!icona) icona = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    // The click handler asks for the window again, as it may be gone by the time the balloon is
    // clicked.
    vassoio_ = std::make_unique<NotificaVassoio>(*barra_, hwnd, MSG_VASSOIO, icona, [this] {
      if (auto* f = principale()) f->porta_avanti();
    });
  }
  vassoio_->invia(titolo, corpo);
}

void PiattaformaWin32::chiedi_conferma(std::string titolo, std::string messaggio, std::string accetta,
                                       std::string rifiuta, std::function<void(bool)> risposta) {
  coda_.posta([this, titolo = std::move(titolo), messaggio = std::move(messaggio), accetta = std::move(accetta),
               rifiuta = std::move(rifiuta), risposta = std::move(risposta)] {
    risposta(mostra_domanda(proprietario(), titolo, messaggio, accetta, rifiuta));
  });
}

std::optional<fs::path> PiattaformaWin32::eseguibile_in_uso() { return sistema::eseguibile_corrente(); }

// The claim is let go before the new process starts: otherwise that process would find it held,
// hand over its arguments and end. If the start fails the claim is asked for again, and this
// process goes on running whether or not it gets it. True means that the close was requested, not
// that this process has ended.
bool PiattaformaWin32::riavvia(const fs::path& eseguibile, std::vector<std::string> argomenti) {
  solo_thread_ui();
  if (istanza_) istanza_->cedi();
  if (auto esito = sistema::avvia_processo(eseguibile, argomenti); !esito) {
    std::fprintf(stderr, "riavvio non riuscito: %s\n", esito.error().c_str());
    if (istanza_ && !istanza_->riprendi())
      std::fprintf(stderr, "istanza unica non ripresa: un altro processo l'ha presa\n");
    return false;
  }
  esci();
  return true;
}

std::expected<std::map<std::string, std::shared_ptr<Sottomenu>>, std::string> PiattaformaWin32::imposta_menu(
    std::vector<VoceMenu> barra, std::function<void(const std::string& id)> al_comando) {
  if (!coda_.sul_thread_ui()) return std::unexpected("fuori dal thread dell'interfaccia");
  // The menu is set once, before the window: replacing it later would leave the window with a
  // pointer to a destroyed menu.
  if (menu_ || finestra_) return std::unexpected("menu già impostato o finestra già creata");
  auto menu = Menu::costruisci(barra, std::move(al_comando), [this](std::function<void()> fn) { coda_.posta(std::move(fn)); });
  if (!menu) return std::unexpected(menu.error());
  menu_ = std::move(*menu);
  return menu_->sottomenu();
}

void PiattaformaWin32::scegli_file(std::string titolo, FiltroFile filtro, std::optional<fs::path> cartella,
                                   std::function<void(std::optional<fs::path>)> poi) {
  coda_.posta([this, titolo = std::move(titolo), filtro = std::move(filtro), cartella = std::move(cartella),
               poi = std::move(poi)] { poi(scegli_da_aprire(proprietario(), titolo, filtro, cartella)); });
}

void PiattaformaWin32::mostra_nella_cartella(const fs::path& percorso) { mostra_in_explorer(percorso); }

// Posts the close instead of sending it, so the call returns before the window closes and riavvia
// can still give its result. With no window, WM_QUIT goes straight to the loop, which ends with
// code 0.
void PiattaformaWin32::esci() {
  // As the window's close button: its state is saved, and the loop ends with the window.
  if (const HWND hwnd = proprietario()) ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  else ::PostQuitMessage(0);
}

namespace {

std::wstring cartella_corrente() {
  // With no buffer the call returns the size including the NUL, and with a large enough one the
  // length without it: a 7-character path gives n = 8, then m = 7. If the directory became longer
  // in between, or a call failed, m < n does not hold or m is 0, and the result is empty.
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring c(n, L'\0');
  const DWORD m = ::GetCurrentDirectoryW(n, c.data());
  c.resize(m < n ? m : 0);
  return c;
}

std::vector<std::string> in_utf8(const std::vector<std::wstring>& v) {
  std::vector<std::string> esito;
  for (const auto& a : v) esito.push_back(sistema::stretto(a));
  return esito;
}

}  // namespace

// Returns the process's exit code: 0 for a launch delivered to the running instance,
// STATO_AVVIO_FALLITO when an indispensable startup step fails, else the loop's code. The claim is
// settled first, so that a later launch ends before COM, the queue and the core start. Locals die
// in reverse order: the platform goes before the queue it refers to and the COM apartment its
// taskbar object needs.
int esegui(Nucleo& nucleo, const ImpostazioniApplicazione& imp) {
  registra_thread_ui();  // this thread runs the message loop: the UI thread
  // The taskbar groups the windows under the identifier the installer's Start-menu shortcut
  // carries (and notifications name it).
  ::SetCurrentProcessExplicitAppUserModelID(sistema::largo(imp.identificatore).c_str());
  const auto argomenti = sistema::argomenti_larghi();
  auto nome = nome_istanza(sistema::largo(imp.identificatore));
  std::unique_ptr<Istanza> istanza;
  // An error lets the run go on without a claim, an empty result means that another process holds
  // it, and a value is the claim itself. Without a claim there is no listener below either.
  if (nome) {
    auto claim = Istanza::rivendica(*nome);
    if (!claim) {
      std::fprintf(stderr, "istanza unica non verificata: %s\n", claim.error().c_str());
    } else if (!*claim) {
      // A later launch: the running instance takes the arguments, this process ends.
      if (auto esito = consegna_alla_prima(*nome, {cartella_corrente(), argomenti}); !esito) {
        std::fprintf(stderr, "avvio di Tarno 3D Viewer non riuscito: %s\n", esito.error().c_str());
        return STATO_AVVIO_FALLITO;
      }
      return 0;
    } else {
      istanza = std::move(*claim);
    }
  } else {
    std::fprintf(stderr, "istanza unica non verificata: %s\n", nome.error().c_str());
  }

  ApartamentoCom com;
  if (!com.ok()) {
    std::fprintf(stderr, "avvio di Tarno 3D Viewer non riuscito: COM non avviato\n");
    return STATO_AVVIO_FALLITO;
  }
  INITCOMMONCONTROLSEX controlli{sizeof controlli, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controlli);
  CodaUi coda;
  if (!coda.ok()) {
    std::fprintf(stderr, "avvio di Tarno 3D Viewer non riuscito: coda del thread dell'interfaccia non creata\n");
    return STATO_AVVIO_FALLITO;
  }
  PiattaformaWin32 piattaforma(coda, nucleo, imp, barra_di_sistema(), istanza.get());
  // Has to precede preparazione, where the core can create its window: crea_finestra calls the
  // host at that moment and skips an unset one.
  piattaforma.imposta_ospite(webview2::ospite(nucleo, coda, piattaforma, imp));
  std::vector<std::string> propri = in_utf8(argomenti);
  if (!propri.empty()) propri.erase(propri.begin());
  if (auto esito = nucleo.preparazione(piattaforma, std::move(propri)); !esito) {
    std::fprintf(stderr, "avvio di Tarno 3D Viewer non riuscito: %s\n", esito.error().c_str());
    return STATO_AVVIO_FALLITO;
  }
  if (istanza) {
    // Listening starts once the core is prepared, and deliveries pass through the queue, so that
    // seconda_istanza runs on the UI thread. A failure here loses later launches' arguments but
    // does not stop this run.
    auto ascolto = istanza->ascolta([&coda](std::function<void()> fn) { coda.posta(std::move(fn)); },
                                    [&nucleo](Consegna c) {
                                      nucleo.seconda_istanza(in_utf8(c.argomenti), fs::path(c.cartella));
                                    });
    if (!ascolto) std::fprintf(stderr, "le prossime istanze non saranno ricevute: %s\n", ascolto.error().c_str());
  }
  MSG msg;
  int esito = 0;
  for (;;) {
    // There is no window filter, so messages posted to the thread itself arrive too. Zero means
    // WM_QUIT, whose wParam is the exit code; a negative result is an error and ends the loop with
    // code 0.
    const BOOL r = ::GetMessageW(&msg, nullptr, 0, 0);
    if (r == 0) {
      esito = static_cast<int>(msg.wParam);
      break;
    }
    if (r < 0) break;
    auto* f = piattaforma.principale();
    if (f && piattaforma.acceleratori() && ::TranslateAcceleratorW(f->hwnd(), piattaforma.acceleratori(), &msg))
      continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // The listener stops (its thread ends) before the core it posts to goes; the core's threads
  // end while the platform they call still exists.
  istanza.reset();
  nucleo.fine();
  return esito;
}

}  // namespace tarno::piattaforma::win32

namespace tarno::piattaforma {
// The narrow arguments are ignored, because the Windows code reads the wide command line itself.
int esegui(Nucleo& nucleo, const ImpostazioniApplicazione& imp, int, char**) {
  return win32::esegui(nucleo, imp);
}
}  // namespace tarno::piattaforma
