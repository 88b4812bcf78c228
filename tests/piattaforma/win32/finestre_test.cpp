// The window's side of the backend under a display: the menu bar's commands (items and
// accelerators), the taskbar's progress, flashing and notification as the layer hands them to the
// system (a recording seam: Wine only accepts these calls), and the boxes and the save dialog,
// answered by a helper thread that finds the dialog and presses its buttons as a user would.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "aiuti.hpp"
#include "applicazione.hpp"
#include "dialoghi.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Avanzamento = Finestra::Avanzamento;

// The taskbar's calls as text, in order.
struct Registratore final : Barra {
  // Progress and icon calls, such as "valore 45/100". Flashes go to lampi alone and leave no text
  // here.
  std::vector<std::string> chiamate;
  std::vector<FLASHWINFO> lampi;
  std::vector<NOTIFYICONDATAW> icone;
  // The window of the latest progress call; flashes and icon calls leave it as it was.
  HWND ultima = nullptr;
  void stato_progresso(HWND f, TBPFLAG s) override {
    ultima = f;
    chiamate.push_back("stato " + std::to_string(s));
  }
  void valore_progresso(HWND f, ULONGLONG fatto, ULONGLONG totale) override {
    ultima = f;
    chiamate.push_back("valore " + std::to_string(fatto) + "/" + std::to_string(totale));
  }
  // Stored as a copy, like the icon data below, so that a test can read it after the caller's
  // struct is gone.
  void lampeggia(const FLASHWINFO& r) override { lampi.push_back(r); }
  bool icona(DWORD m, NOTIFYICONDATAW& d) override {
    chiamate.push_back("icona " + std::to_string(m));
    icone.push_back(d);
    return true;
  }
};

// Members are destroyed in reverse order: the platform goes before the queue, the core and the
// settings it was given, and the COM apartment goes last. Keep p at the end.
struct Banco {
  ApartamentoCom com;
  prova::NucleoFinto nucleo;
  ImpostazioniApplicazione imp = prova::impostazioni_prova();
  CodaUi coda;
  Registratore* barra = nullptr;
  std::unique_ptr<PiattaformaWin32> p;
  Banco() {
    auto r = std::make_unique<Registratore>();
    // Taken before the move below hands the recorder to the platform. This pointer only observes
    // and must not be used once p is gone.
    barra = r.get();
    // The null last argument is the place where the restart test passes its claimed instance.
    p = std::make_unique<PiattaformaWin32>(coda, nucleo, imp, std::move(r), nullptr);
  }
  // Creates the "main" window and answers the platform's pointer to it. ASSERT cannot be used in a
  // function that returns a value, so a failure is only recorded here and the callers assert on
  // the pointer.
  FinestraWin32* finestra() {
    ImpostazioniFinestra f;
    f.etichetta = "main";
    f.titolo = "Tarno 3D Viewer";
    f.larghezza = 800;
    f.altezza = 600;
    f.larghezza_min = 400;
    f.altezza_min = 300;
    auto esito = p->crea_finestra(f);
    EXPECT_TRUE(esito) << (esito ? "" : esito.error());
    return p->principale();
  }
};

// An ordinary item: tipo keeps its default, while the two builders below set theirs.
VoceMenu voce(std::string testo, std::string id, std::string tasto = "", bool attiva = true) {
  VoceMenu v;
  v.testo = std::move(testo);
  v.id = std::move(id);
  v.acceleratore = std::move(tasto);
  v.attiva = attiva;
  return v;
}
// The id is the key under which imposta_menu hands the submenu back for later changes; one with an
// empty id is not handed back.
VoceMenu sotto(std::string testo, std::string id, std::vector<VoceMenu> figli) {
  VoceMenu v;
  v.tipo = VoceMenu::Tipo::Sottomenu;
  v.testo = std::move(testo);
  v.id = std::move(id);
  v.figli = std::move(figli);
  return v;
}
VoceMenu separatore() {
  VoceMenu v;
  v.tipo = VoceMenu::Tipo::Separatore;
  return v;
}

struct VoceTrovata {
  UINT id = 0;
  UINT stato = 0;
  std::wstring testo;
};
// The item shown as `testo` (its stored text, '&' doubled) anywhere under `menu`.
std::optional<VoceTrovata> trova(HMENU menu, const std::wstring& testo) {
  // Depth first, by position. GetMenuItemCount answers -1 for an invalid handle, so a null menu
  // gives no rounds and an empty result.
  for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
    wchar_t buffer[256] = {};
    // Built anew each round: GetMenuItemInfoW overwrites cch with the length of the text, and a
    // reused struct would cut the next item short.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING | MIIM_FTYPE;
    info.dwTypeData = buffer;
    // One less than the buffer, whose last element stays zero, so the text is ended by a NUL even
    // when it is cut.
    info.cch = 255;
    if (!::GetMenuItemInfoW(menu, i, TRUE, &info)) continue;
    if (buffer == testo) return VoceTrovata{info.wID, info.fState, buffer};
    if (info.hSubMenu)
      if (auto v = trova(info.hSubMenu, testo)) return v;
  }
  return std::nullopt;
}

TEST(MenuWin32, VociEAcceleratoriArrivanoAlGestoreConLId) {
  Banco b;
  std::vector<std::string> comandi;
  // The menu is set before a window exists and must still be on the one created later. Texts go in
  // as UTF-8 and are looked up below as wide strings, so their conversion is checked too.
  auto sottomenu = b.p->imposta_menu(
      {sotto("File", "", {voce("Apri\xE2\x80\xA6", "apri", "CmdOrCtrl+O"),
                          sotto("Apri recenti", "recenti", {voce("(nessun file)", "recenti_vuoto", "", false)}),
                          separatore(), sotto("Esporta come", "", {voce("STL", "esporta:stl")}),
                          voce("Mostra & cerca", "mostra")}),
       sotto("Vista", "", {voce("Schermo intero", "schermo_intero", "F11"), voce("Ricarica", "ricarica", "F5")})},
      [&](const std::string& id) { comandi.push_back(id); });
  ASSERT_TRUE(sottomenu) << sottomenu.error();
  // Of the four submenus only "recenti" has an id, hence one entry.
  ASSERT_EQ(sottomenu->size(), 1u);
  ASSERT_TRUE(sottomenu->contains("recenti"));
  auto* f = b.finestra();
  ASSERT_TRUE(f);
  const HWND hwnd = f->hwnd();
  const HMENU barra = ::GetMenu(hwnd);
  ASSERT_TRUE(barra);

  // Texts shown literally; the accelerator in its column.
  auto apri = trova(barra, L"Apri\u2026\tCtrl+O");
  // A single '&' would mark a mnemonic in a Windows menu, so a literal one is stored doubled.
  auto mostra = trova(barra, L"Mostra && cerca");
  auto vuoto = trova(barra, L"(nessun file)");
  ASSERT_TRUE(apri && mostra && vuoto && trova(barra, L"Ricarica\tF5") && trova(barra, L"Schermo intero\tF11"));
  EXPECT_TRUE(vuoto->stato & MFS_GRAYED);

  // Sending to a window of the same thread runs its procedure directly, so comandi is up to date
  // when the call returns. The high word 0 is how a menu choice is marked.
  auto comando = [&](UINT id) { ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); };
  comando(apri->id);
  comando(mostra->id);
  comando(trova(barra, L"STL")->id);
  comando(vuoto->id);  // disabled: nothing
  comando(0xEFFE);     // no item: nothing
  EXPECT_EQ(comandi, (std::vector<std::string>{"apri", "mostra", "esporta:stl"}));

  // The accelerators, as the message loop translates them.
  auto tasto = [&](WORD vk, bool ctrl) {
    // TranslateAcceleratorW takes the modifiers from the thread's keyboard state, not from the
    // message, so Ctrl is set there: the high bit, 0x80, means held down.
    BYTE stato[256] = {};
    if (ctrl) stato[VK_CONTROL] = stato[VK_LCONTROL] = 0x80;
    ::SetKeyboardState(stato);
    MSG msg{hwnd, WM_KEYDOWN, vk, 1, 0, {}};
    // On a match the command is sent and handled before this returns, so the id is already in
    // comandi.
    const bool tradotto = ::TranslateAcceleratorW(hwnd, b.p->acceleratori(), &msg);
    // The state is cleared again, or Ctrl would still be down for the next key.
    BYTE vuoto_[256] = {};
    ::SetKeyboardState(vuoto_);
    return tradotto;
  };
  comandi.clear();
  EXPECT_TRUE(tasto('O', true));
  EXPECT_TRUE(tasto(VK_F5, false));
  EXPECT_TRUE(tasto(VK_F11, false));
  tasto('O', false);  // without Ctrl: no command
  EXPECT_EQ(comandi, (std::vector<std::string>{"apri", "ricarica", "schermo_intero"}));

  // The recent files' submenu rebuilt from another thread: carried out on the UI thread.
  std::thread([&] {
    (*sottomenu)["recenti"]->sostituisci(
        {voce("a&b.stl", "recente:0"), voce("c.step", "recente:1"), separatore(), voce("Svuota elenco", "svuota_recenti")});
  }).join();
  // The join above proves only that the request was made. The rebuild needs this thread's
  // messages, so the test pumps until the new text appears.
  ASSERT_TRUE(prova::pompa_finche([&] { return trova(barra, L"a&&b.stl").has_value(); }));
  EXPECT_FALSE(trova(barra, L"(nessun file)"));
  comandi.clear();
  comando(trova(barra, L"c.step")->id);
  comando(trova(barra, L"Svuota elenco")->id);
  comando(apri->id);  // the fixed items keep their ids
  EXPECT_EQ(comandi, (std::vector<std::string>{"recente:1", "svuota_recenti", "apri"}));
}

TEST(BarraWin32, AvanzamentoLampeggioENotifica) {
  Banco b;
  auto* f = b.finestra();
  ASSERT_TRUE(f);
  const HWND hwnd = f->hwnd();
  auto& r = *b.barra;
  struct Caso {
    Avanzamento stato;
    int valore;
    std::vector<std::string> chiamate;
  };
  const std::string normale = "stato " + std::to_string(TBPF_NORMAL);
  // Values are clamped to 0..100: 150 is sent as 100 and -5 as 0. The last two states send no
  // value at all, so the 30 in the indeterminate row is dropped.
  for (const auto& c : {Caso{Avanzamento::Normale, 45, {normale, "valore 45/100"}},
                        Caso{Avanzamento::Normale, 150, {normale, "valore 100/100"}},
                        Caso{Avanzamento::Normale, -5, {normale, "valore 0/100"}},
                        Caso{Avanzamento::Indeterminato, 30, {"stato " + std::to_string(TBPF_INDETERMINATE)}},
                        Caso{Avanzamento::Nessuno, 0, {"stato " + std::to_string(TBPF_NOPROGRESS)}}}) {
    r.chiamate.clear();
    f->imposta_avanzamento(c.stato, c.valore);
    EXPECT_EQ(r.chiamate, c.chiamate) << static_cast<int>(c.stato) << " " << c.valore;
    EXPECT_EQ(r.ultima, hwnd);
  }
  // The taskbar made the button anew (Explorer restarted): the last state comes back.
  f->imposta_avanzamento(Avanzamento::Indeterminato, 0);
  r.chiamate.clear();
  ::SendMessageW(hwnd, ::RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
  // A single call is expected, since the indeterminate state has no value to send again.
  EXPECT_EQ(r.chiamate, std::vector<std::string>{"stato " + std::to_string(TBPF_INDETERMINATE)});

  // In the background: the button flashes until the window comes to the foreground.
  ASSERT_TRUE(f->ha_il_fuoco());
  // The assertion above checks that there is an answer, this one that the answer is no. Without
  // focus, the request for attention below has to flash.
  EXPECT_FALSE(*f->ha_il_fuoco());
  f->richiedi_attenzione();
  ASSERT_EQ(r.lampi.size(), 1u);
  EXPECT_EQ(r.lampi[0].hwnd, hwnd);
  // FLASHW_TRAY without FLASHW_CAPTION flashes the taskbar button and leaves the title bar alone.
  EXPECT_EQ(r.lampi[0].dwFlags, static_cast<DWORD>(FLASHW_TRAY | FLASHW_TIMERNOFG));

  // The notification: the icon, then its balloon with the title and the body.
  r.chiamate.clear();
  const std::string corpo = "Il calcolo \xC3\xA8 finito.";
  b.p->notifica("Tarno 3D Viewer", corpo);
  // The order matters: a version can be set only on an icon already added, and it decides how the
  // click further down is packed into its message.
  EXPECT_EQ(r.chiamate, (std::vector<std::string>{"icona " + std::to_string(NIM_ADD), "icona " + std::to_string(NIM_SETVERSION),
                                                  "icona " + std::to_string(NIM_MODIFY)}));
  ASSERT_EQ(r.icone.size(), 3u);
  EXPECT_EQ(r.icone[0].hWnd, hwnd);
  EXPECT_EQ(r.icone[0].uCallbackMessage, MSG_VASSOIO);
  EXPECT_TRUE(r.icone[0].hIcon);
  EXPECT_EQ(r.icone[1].uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
  // Masked, because the call may carry other flags as well.
  EXPECT_EQ(r.icone[2].uFlags & NIF_INFO, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(std::wstring(r.icone[2].szInfoTitle), L"Tarno 3D Viewer");
  EXPECT_EQ(std::wstring(r.icone[2].szInfo), sistema::largo(corpo));
  // A second one replaces the balloon of the same icon.
  r.chiamate.clear();
  b.p->notifica("Tarno 3D Viewer", std::string(400, 'x'));
  // The icon is already there, so there is no second NIM_ADD.
  EXPECT_EQ(r.chiamate, std::vector<std::string>{"icona " + std::to_string(NIM_MODIFY)});
  EXPECT_EQ(std::wstring(r.icone.back().szInfo).size(), 255u);  // cut to the field, with its NUL
  // Clicked: the icon goes and the window comes forward.
  r.chiamate.clear();
  ::SendMessageW(hwnd, MSG_VASSOIO, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1));
  // Under version 4 the low word of lParam is the event and the high word is the icon's id, 1
  // here.
  EXPECT_EQ(r.chiamate, std::vector<std::string>{"icona " + std::to_string(NIM_DELETE)});
  // Nothing in this test has called mostra(), so it is the click that made the window visible.
  EXPECT_TRUE(::IsWindowVisible(hwnd));

  // The menu's exit: the state is saved and the window goes, as with its close button.
  b.p->esci();
  ASSERT_TRUE(prova::pompa_finche([&] { return b.p->principale() == nullptr; }));
  // Exactly one save: leaving through the menu must not store the state twice.
  EXPECT_EQ(b.nucleo.salvataggi, 1);
}

// The geometry given is the one shown and remembered; full screen goes and comes back to it.
TEST(FinestraWin32Geometria, StatoRicordatoESchermoIntero) {
  Banco b;
  ImpostazioniFinestra imp;
  imp.etichetta = "main";
  imp.larghezza = 800;
  imp.altezza = 600;
  imp.larghezza_min = 400;
  imp.altezza_min = 300;
  StatoFinestra prima;
  prima.x = 120;
  prima.y = 90;
  prima.larghezza = 700;
  prima.altezza = 500;
  prima.posizione = true;
  // The remembered 700x500 differs from the 800x600 set above, so the checks below tell which of
  // the two was used.
  imp.stato = prima;
  ASSERT_TRUE(b.p->crea_finestra(imp));
  auto* f = b.p->principale();
  EXPECT_EQ(b.p->finestra("main"), f);
  EXPECT_EQ(b.p->finestra("altra"), nullptr);
  EXPECT_FALSE(::IsWindowVisible(f->hwnd()));  // hidden until its page loads
  f->mostra();
  // The condition never holds, so this just runs messages for 300 ms; the false it answers is
  // ignored.
  prova::pompa_finche([] { return false; }, 300ms);
  RECT cliente{};
  ::GetClientRect(f->hwnd(), &cliente);
  // The remembered size is that of the client area, without frame and menu bar, so it is compared
  // with GetClientRect.
  EXPECT_EQ(cliente.right, 700);  // Wine's DPI is 96: logical pixels are pixels
  EXPECT_EQ(cliente.bottom, 500);
  auto s = f->stato();
  // Compares seven fields at once. The last two were not set in prima and must come back with
  // their defaults.
  EXPECT_EQ(std::tie(s.x, s.y, s.larghezza, s.altezza, s.posizione, s.massimizzata, s.schermo_intero),
            std::tie(prima.x, prima.y, prima.larghezza, prima.altezza, prima.posizione, prima.massimizzata,
                     prima.schermo_intero));

  ASSERT_EQ(f->schermo_intero(), std::optional<bool>(false));
  f->imposta_schermo_intero(true);
  EXPECT_EQ(f->schermo_intero(), std::optional<bool>(true));
  // Full screen takes the menu bar off the window, and the outer rectangle checked next spans the
  // whole screen width.
  EXPECT_EQ(::GetMenu(f->hwnd()), nullptr);
  RECT r{};
  ::GetWindowRect(f->hwnd(), &r);
  EXPECT_EQ(r.right - r.left, ::GetSystemMetrics(SM_CXSCREEN));
  s = f->stato();
  EXPECT_TRUE(s.schermo_intero);
  EXPECT_EQ(s.larghezza, 700);  // the size to come back to
  f->imposta_schermo_intero(false);
  EXPECT_EQ(f->schermo_intero(), std::optional<bool>(false));
  ::GetClientRect(f->hwnd(), &cliente);
  EXPECT_EQ(cliente.right, 700);
  EXPECT_EQ(cliente.bottom, 500);
  EXPECT_FALSE(f->stato().schermo_intero);

  // The minimum size holds against a smaller one.
  ::SetWindowPos(f->hwnd(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  ::GetClientRect(f->hwnd(), &cliente);
  // The 100x100 asked for is the outer size; the window stays large enough for a client area of
  // 400x300.
  EXPECT_GE(cliente.right, 400);
  EXPECT_GE(cliente.bottom, 300);
}

// A restart: the instance is let go before the new process starts, so that it takes it, with its
// arguments whole; this one then ends as with its close button. A program that cannot start
// leaves everything as it was.
TEST(RiavvioWin32, CedeLIstanzaAvviaIlNuovoProcessoEChiude) {
  Banco b;
  prova::CartellaProva cartella;
  // The process id is added to the name below, so that test runs going on side by side do not
  // claim the same instance.
  auto nome = nome_istanza(L"example.tarno.viewer.prova");
  ASSERT_TRUE(nome);
  *nome += L".riavvio." + std::to_wstring(::GetCurrentProcessId());
  auto claim = Istanza::rivendica(*nome);
  // A claim can fail, succeed with an instance, or succeed with null when the name is already
  // held. The test needs the second outcome.
  ASSERT_TRUE(claim && *claim);
  auto nucleo = std::make_unique<prova::NucleoFinto>();
  auto r = std::make_unique<Registratore>();
  // A second platform, because the one in Banco was built without an instance. It has its own
  // core, so the saves counted below are those of this window. It gets a bare pointer: claim keeps
  // the ownership and, declared earlier, outlives p.
  PiattaformaWin32 p(b.coda, *nucleo, b.imp, std::move(r), claim->get());
  ImpostazioniFinestra imp;
  imp.etichetta = "main";
  imp.larghezza = 640;
  imp.altezza = 480;
  ASSERT_TRUE(p.crea_finestra(imp));

  // Not started: still the single instance, still running.
  EXPECT_FALSE(p.riavvia(cartella / "manca.exe", {}));
  auto altra = Istanza::rivendica(*nome);
  ASSERT_TRUE(altra);
  // The call works but yields null: the name is still held after the failed start.
  EXPECT_FALSE(*altra);
  EXPECT_TRUE(p.principale());

  const auto esito = cartella / "esito.txt";
  const auto programma = p.eseguibile_in_uso();
  ASSERT_TRUE(programma);
  // The program started is this same test executable. The five arguments after the first three
  // must come back in esito.txt, one per line. They are the hard cases for command-line quoting: a
  // space, an empty string, a trailing backslash, quotes and non-ASCII text.
  const std::vector<std::string> argomenti = {"--prendi-istanza", sistema::stretto(*nome), sistema::utf8_da_percorso(esito), "a b.stl", "",
                                              "fine\\", "\"citato\"", "\xC3\xA8 \xF0\x9F\x93\x90"};
  ASSERT_TRUE(p.riavvia(*programma, argomenti));
  ASSERT_TRUE(prova::pompa_finche([&] { return p.principale() == nullptr; }));
  EXPECT_EQ(nucleo->salvataggi, 1);
  std::string letto;
  // The file may be missing or half written while the new process runs, so it is read afresh on
  // each turn until six lines are complete: "presa" and the five arguments.
  ASSERT_TRUE(prova::pompa_finche([&] {
    std::ifstream in(esito, std::ios::binary);
    letto.assign(std::istreambuf_iterator<char>(in), {});
    return letto.ends_with("\n") && std::count(letto.begin(), letto.end(), '\n') == 6;
  }, 30s)) << letto;
  // The empty argument is the blank line after "a b.stl".
  EXPECT_EQ(letto, "presa\na b.stl\n\nfine\\\n\"citato\"\n\xC3\xA8 \xF0\x9F\x93\x90\n");
}

// Drives a dialog from another thread, as a user would.
class Pilota {
 public:
  // The thread looks for a dialog every 50 ms, for at most 20 s, until azione_ answers true. False
  // means not ready yet, so an action may run several times and must bear being repeated.
  explicit Pilota(std::function<bool(HWND)> azione) : azione_(std::move(azione)) {
    filo_ = std::thread([this] {
      const auto fine = std::chrono::steady_clock::now() + 20s;
      while (std::chrono::steady_clock::now() < fine && !fatto_) {
        if (HWND d = dialogo(); d && azione_(d)) fatto_ = true;
        else std::this_thread::sleep_for(50ms);
      }
    });
  }
  // Waits until the action succeeds or the 20 s are over. Whatever the action captures by
  // reference must outlive the pilot.
  ~Pilota() { filo_.join(); }
  bool fatto() const { return fatto_; }

  // A visible dialog window of this process.
  static HWND dialogo() {
    // EnumWindows takes a plain function pointer, so the lambda cannot capture and the result
    // travels through the LPARAM.
    struct Cerca {
      HWND trovato = nullptr;
    } c;
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          DWORD pid = 0;
          ::GetWindowThreadProcessId(h, &pid);
          wchar_t classe[64] = {};
          ::GetClassNameW(h, classe, 64);
          // "#32770" is the system's class for dialog boxes; the process id keeps out those of
          // other programs.
          if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(h) && std::wstring(classe) == L"#32770") {
            reinterpret_cast<Cerca*>(p)->trovato = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&c));
    return c.trovato;
  }
  // The descendant of `d` of class `classe` whose text satisfies `testo`.
  static HWND figlio(HWND d, const std::wstring& classe, const std::function<bool(const std::wstring&)>& testo) {
    struct Cerca {
      const std::wstring* classe;
      const std::function<bool(const std::wstring&)>* testo;
      HWND trovato = nullptr;
    } c{&classe, &testo};
    ::EnumChildWindows(
        d,
        [](HWND h, LPARAM p) -> BOOL {
          auto* c = reinterpret_cast<Cerca*>(p);
          wchar_t cl[64] = {};
          ::GetClassNameW(h, cl, 64);
          if (_wcsicmp(cl, c->classe->c_str()) != 0) return TRUE;
          // Zeroed, because the text is asked of a window on another thread with a 2 s limit: a
          // read that times out then counts as an empty text.
          wchar_t t[512] = {};
          ::SendMessageTimeoutW(h, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(t), SMTO_ABORTIFHUNG, 2000, nullptr);
          if ((*c->testo)(t)) {
            c->trovato = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&c));
    return c.trovato;
  }
  // Posted, not sent, so the pilot does not wait for the click to be handled. A null button
  // answers false, which makes the pilot look again.
  static bool premi(HWND pulsante) {
    if (!pulsante) return false;
    ::PostMessageW(pulsante, BM_CLICK, 0, 0);
    return true;
  }
  static std::function<bool(const std::wstring&)> uguale(std::wstring atteso) {
    // Captured by value, since the function returned outlives the parameter.
    return [atteso](const std::wstring& t) { return t == atteso; };
  }

 private:
  std::function<bool(HWND)> azione_;
  // Written by the helper thread and read by the test's, hence atomic.
  std::atomic<bool> fatto_ = false;
  std::thread filo_;
};

TEST(DialoghiWin32, DomandaConDuePulsantiEInformazione) {
  Banco b;
  ASSERT_TRUE(b.finestra());
  struct Caso {
    const char* cosa;
    std::function<bool(HWND)> azione;
    bool attesa;
  };
  const std::string messaggio = "\xC3\x88 disponibile la versione 1.2.0. Installarla adesso?";
  // Set on the pilot's thread and read after the loop. Only the "accept" case looks for the
  // message text.
  auto testo_visto = std::make_shared<std::atomic<bool>>(false);
  const std::vector<Caso> casi = {
      {"accept", [&, testo_visto](HWND d) {
         *testo_visto = Pilota::figlio(d, L"Static", Pilota::uguale(sistema::largo(messaggio))) != nullptr;
         return Pilota::premi(Pilota::figlio(d, L"Button", Pilota::uguale(L"Installa")));
       }, true},
      {"decline", [](HWND d) { return Pilota::premi(Pilota::figlio(d, L"Button", Pilota::uguale(L"Pi\u00F9 tardi"))); }, false},
      {"closed", [](HWND d) { return ::PostMessageW(d, WM_CLOSE, 0, 0) != FALSE; }, false},
  };
  // Three ways out of the same question: closing the box without a choice counts as a refusal.
  for (const auto& c : casi) {
    std::optional<bool> risposta;
    DWORD thread = 0;
    b.p->chiedi_conferma("Tarno 3D Viewer", messaggio, "Installa", "Pi\xC3\xB9 tardi", [&](bool si) {
      risposta = si;
      thread = ::GetCurrentThreadId();
    });
    EXPECT_FALSE(risposta) << c.cosa;  // returns at once
    // Destroyed, and so joined, at the end of each round, so no pilot is left to press a button of
    // the next box.
    Pilota pilota(c.azione);
    // The 25 s outlast the pilot's 20 s, so a pilot that finds nothing gives up first.
    ASSERT_TRUE(prova::pompa_finche([&] { return risposta.has_value(); }, 25s)) << c.cosa;
    EXPECT_TRUE(pilota.fatto()) << c.cosa;
    EXPECT_EQ(*risposta, c.attesa) << c.cosa;
    EXPECT_EQ(thread, ::GetCurrentThreadId()) << c.cosa;
  }
  EXPECT_TRUE(*testo_visto);

  // The information box: shown with its text, and its OK closes it.
  std::atomic<bool> chiuso = false;
  b.p->messaggio_informativo("Tarno 3D Viewer", "Cache dei modelli svuotata.");
  Pilota pilota([&](HWND d) {
    if (!Pilota::figlio(d, L"Static", Pilota::uguale(L"Cache dei modelli svuotata."))) return false;
    return Pilota::premi(Pilota::figlio(d, L"Button", Pilota::uguale(L"OK")));
  });
  // No callback tells when this box ends, so its end is seen from outside: the button was pressed
  // and no dialog is visible any more.
  ASSERT_TRUE(prova::pompa_finche([&] { return pilota.fatto() && !Pilota::dialogo(); }, 25s));
}

TEST(DialoghiWin32, SalvaProponeNomeECartellaERispondeIlPercorsoScelto) {
  // No window is created in this test, so the dialog has to work without one.
  Banco b;
  prova::CartellaProva cartella;
  const DialogoSalva proposte{"STL", "stl", cartella.percorso(), "staffa.stl"};
  std::wstring proposto;
  // The outer optional tells whether the callback has run, the inner one whether a path was chosen
  // or the dialog cancelled.
  std::optional<std::optional<fs::path>> scelto;
  b.p->dialogo_salva(proposte, [&](std::optional<fs::path> p) { scelto = std::move(p); });
  {
    // The block ends the pilot, and with it the writes to proposto from its thread, before the
    // test reads that string.
    Pilota pilota([&](HWND d) {
      // The field is found by the name it holds, so finding it proves that the proposed name was
      // shown.
      HWND nome = Pilota::figlio(d, L"Edit", Pilota::uguale(L"staffa.stl"));
      if (!nome) return false;
      proposto = L"staffa.stl";
      ::SendMessageW(nome, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"nuovo \u00E8.stl"));
      return Pilota::premi(::GetDlgItem(d, IDOK));
    });
    ASSERT_TRUE(prova::pompa_finche([&] { return scelto.has_value(); }, 25s));
  }
  EXPECT_EQ(proposto, L"staffa.stl");
  ASSERT_TRUE(*scelto);
  EXPECT_EQ(fs::path(**scelto).filename(), fs::path(L"nuovo \u00E8.stl"));
  // Compared as folders on disk, since the dialog may spell the same path differently.
  EXPECT_TRUE(fs::equivalent((*scelto)->parent_path(), cartella.percorso()));

  // Cancelled: nothing.
  scelto.reset();
  b.p->dialogo_salva(proposte, [&](std::optional<fs::path> p) { scelto = std::move(p); });
  {
    Pilota pilota([&](HWND d) { return Pilota::premi(::GetDlgItem(d, IDCANCEL)); });
    ASSERT_TRUE(prova::pompa_finche([&] { return scelto.has_value(); }, 25s));
  }
  // Cancelling still calls back, with no path; without that call the wait above would run out.
  EXPECT_FALSE(*scelto);
}

TEST(DialoghiWin32, ApriNellaCartellaDataRispondeIlFileScelto) {
  Banco b;
  ASSERT_TRUE(b.finestra());
  prova::CartellaProva cartella;
  // The upper-case extension is set against a lower-case "step" in the filter: the file must still
  // be accepted.
  prova::scrivi_file(cartella / L"pezzo \u00E8.STEP", "ISO-10303-21;");
  std::optional<std::optional<fs::path>> scelto;
  b.p->scegli_file("Apri", {"Modelli 3D", {"stl", "step"}}, cartella.percorso(),
                   [&](std::optional<fs::path> p) { scelto = std::move(p); });
  EXPECT_FALSE(scelto);  // returns at once
  {
    Pilota pilota([&](HWND d) {
      // No name is proposed when opening, so there is no text to search for and the first Edit
      // control is taken.
      HWND nome = Pilota::figlio(d, L"Edit", [](const std::wstring&) { return true; });
      if (!nome) return false;
      ::SendMessageW(nome, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"pezzo \u00E8.STEP"));
      return Pilota::premi(::GetDlgItem(d, IDOK));
    });
    ASSERT_TRUE(prova::pompa_finche([&] { return scelto.has_value(); }, 25s));
  }
  ASSERT_TRUE(*scelto);
  EXPECT_TRUE(fs::equivalent(**scelto, cartella / L"pezzo \u00E8.STEP"));
  // Each extension becomes a pattern, and the patterns are joined by semicolons as the Windows
  // file dialogs expect.
  EXPECT_EQ(modello_filtro({"Modelli 3D", {"stl", "step"}}), L"*.stl;*.step");
}

}  // namespace
}  // namespace tarno::piattaforma::win32
