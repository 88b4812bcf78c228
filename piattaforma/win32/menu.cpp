/*
 * Turns a tree of entries into a native menu bar and leads the WM_COMMAND of a chosen item back to
 * that item's string id. costruisci fills a shared state through the recursive riempi, which hands
 * out command ids and gathers accelerators and submenu handles on the way; comando later looks the
 * id up in the same state. The submenu handles refer to that state weakly and post their rebuilds
 * through posta, so a rebuild that arrives after the menu has gone does nothing.
 */
#include "menu.hpp"

#include <cctype>
#include <utility>

#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::win32 {

namespace {
// Command ids of the items: below the system's range (0xF000 and up).
constexpr UINT PRIMO_ID = 0x100, ULTIMO_ID = 0xEFFF;
}  // namespace

// The Menu keeps this alive, and so does a posted rebuild while it runs. The bar is the Menu's to
// destroy until ceduto is set, then the window's.
struct Menu::Stato {
  Posta posta;
  AlComando al_comando;
  HMENU barra = nullptr;
  bool ceduto = false;
  HWND finestra = nullptr;
  HACCEL acceleratori = nullptr;
  std::map<UINT, std::string> comandi;  // enabled items only: command id → item id
  std::vector<UINT> liberi;          // ids of replaced items, used again first
  UINT prossimo = PRIMO_ID;

  // Freed ids go out first, the latest one ahead, so a rebuild draws on what it has just released
  // before touching the rest of the range. Nothing once prossimo has reached 0xF000 and liberi is
  // empty.
  std::optional<UINT> nuovo_id() {
    if (!liberi.empty()) {
      const UINT id = liberi.back();
      liberi.pop_back();
      return id;
    }
    if (prossimo > ULTIMO_ID) return std::nullopt;
    return prossimo++;
  }

  // Appends `voci` to `menu`; the command ids used go to `usati`, the submenus with an id to
  // `con_id`, the accelerators to `tasti`. False when an item could not be made (the rest are
  // still added).
  bool riempi(HMENU menu, const std::vector<VoceMenu>& voci, std::vector<UINT>& usati,
              std::map<std::string, std::shared_ptr<Sottomenu>>* con_id, std::vector<ACCEL>* tasti,
              const std::shared_ptr<Stato>& se);
};

namespace {

class SottomenuWin32 final : public Sottomenu {
 public:
  SottomenuWin32(std::weak_ptr<Menu::Stato> stato, HMENU menu, std::vector<UINT> ids)
      : stato_(std::move(stato)), menu_(menu), ids_(std::make_shared<std::vector<UINT>>(std::move(ids))) {}

  void sostituisci(std::vector<VoceMenu> voci) override {
    auto stato = stato_.lock();
    if (!stato) return;
    // The closure shares ids_ rather than copying it, so the rebuild updates the list that the
    // next rebuild will release.
    stato->posta([debole = stato_, menu = menu_, ids = ids_, voci = std::move(voci)] {
      auto s = debole.lock();
      // The state may outlive the menu handle: a window that took the bar destroys it, submenus
      // included.
      if (!s || !::IsMenu(menu)) return;
      while (::GetMenuItemCount(menu) > 0)
        if (!::DeleteMenu(menu, 0, MF_BYPOSITION)) break;  // nested submenus go with their items
      // Ids are released only after the old items are gone, so a reused id cannot still sit on one
      // of them.
      for (UINT id : *ids) {
        s->comandi.erase(id);
        s->liberi.push_back(id);
      }
      ids->clear();
      // Without con_id, nested submenus get no handle of their own and their ids join this list,
      // to be released together at the next rebuild. Without tasti, the accelerator table made by
      // costruisci stays as it is.
      s->riempi(menu, voci, *ids, nullptr, nullptr, s);
    });
  }

 private:
  std::weak_ptr<Menu::Stato> stato_;
  HMENU menu_;  // owned by its parent menu
  std::shared_ptr<std::vector<UINT>> ids_;  // the ids its items use now; UI thread only
};

bool aggiungi(HMENU menu, UINT flag, UINT_PTR id, const std::wstring& testo) {
  return ::AppendMenuW(menu, flag, id, testo.c_str()) != FALSE;
}

}  // namespace

// Walks the entries in order and calls itself for submenus. `se` is the shared pointer to this
// same state, needed to give each new handle its weak reference.
bool Menu::Stato::riempi(HMENU menu, const std::vector<VoceMenu>& voci, std::vector<UINT>& usati,
                         std::map<std::string, std::shared_ptr<Sottomenu>>* con_id, std::vector<ACCEL>* tasti,
                         const std::shared_ptr<Stato>& se) {
  bool tutte = true;
  for (const auto& v : voci) {
    switch (v.tipo) {
      case VoceMenu::Tipo::Separatore:
        // The call stands before `&& tutte` so that an earlier failure does not short-circuit it
        // and the remaining items are still added.
        tutte = aggiungi(menu, MF_SEPARATOR, 0, L"") && tutte;
        break;
      case VoceMenu::Tipo::Voce: {
        const auto id = nuovo_id();
        if (!id) {
          tutte = false;
          break;
        }
        std::wstring testo = etichetta_letterale(v.testo);
        const auto tasto = tasto_di(v.acceleratore);
        if (tasto) testo += L"\t" + tasto->nome;
        // A disabled item also takes an id, but it enters neither comandi nor the accelerators, so
        // comando returns false for it.
        if (!aggiungi(menu, MF_STRING | (v.attiva ? MF_ENABLED : MF_GRAYED), *id, testo)) {
          liberi.push_back(*id);
          tutte = false;
          break;
        }
        usati.push_back(*id);
        if (v.attiva) comandi[*id] = v.id;
        if (tasto && tasti && v.attiva) {
          ACCEL a = tasto->accel;
          a.cmd = static_cast<WORD>(*id);
          tasti->push_back(a);
        }
        break;
      }
      case VoceMenu::Tipo::Sottomenu: {
        HMENU figlio = ::CreatePopupMenu();
        if (!figlio) {
          tutte = false;
          break;
        }
        std::vector<UINT> propri;
        // When handles are being collected, the child's ids are gathered apart, because it is not
        // yet settled whether its own handle or the parent's list will keep them.
        tutte = riempi(figlio, v.figli, con_id ? propri : usati, con_id, tasti, se) && tutte;
        // Once appended, the child belongs to `menu` and is destroyed with it; until then it has
        // no owner and must be destroyed here on failure.
        if (!aggiungi(menu, MF_POPUP | (v.attiva ? MF_ENABLED : MF_GRAYED), reinterpret_cast<UINT_PTR>(figlio),
                      etichetta_letterale(v.testo))) {
          ::DestroyMenu(figlio);
          tutte = false;
          break;
        }
        if (con_id && !v.id.empty())
          (*con_id)[v.id] = std::make_shared<SottomenuWin32>(se, figlio, std::move(propri));
        else
          usati.insert(usati.end(), propri.begin(), propri.end());
        break;
      }
    }
  }
  return tutte;
}

// "A&B", a tab and "C" become "A&&B C". riempi adds the real tab after this call, so the only
// accelerator column is its own.
std::wstring etichetta_letterale(std::string_view testo) {
  std::wstring esito;
  for (wchar_t c : sistema::largo(testo)) {
    if (c == L'&') esito += L'&';
    esito += c == L'\t' ? L' ' : c;
  }
  return esito;
}

// Consumes one modifier per turn until no '+' is left, then reads the key. "Ctrl+Shift+o" sets
// FCONTROL and FSHIFT, then gives key 'O' and the name "Ctrl+Shift+O". Modifier names and the F of
// a function key are case-sensitive; "Ctrl+" leaves an empty key and yields nothing.
std::optional<Tasto> tasto_di(std::string_view acceleratore) {
  if (acceleratore.empty()) return std::nullopt;
  Tasto t;
  t.accel.fVirt = FVIRTKEY;
  while (true) {
    const auto piu = acceleratore.find('+');
    const auto parte = acceleratore.substr(0, piu);
    if (piu == std::string_view::npos) {
      if (parte.size() == 1 && std::isalnum(static_cast<unsigned char>(parte[0]))) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(parte[0])));
        t.accel.key = static_cast<WORD>(c);  // 'A'–'Z' and '0'–'9' are their own virtual keys
        t.nome += static_cast<wchar_t>(c);
        return t;
      }
      // A lone "F" was taken as a letter above, so at least one digit follows here. "F12" gives n
      // = 1, then 12, and the key VK_F1 + 11; "F25" is refused.
      if (parte.size() >= 2 && parte.size() <= 3 && parte[0] == 'F') {
        int n = 0;
        for (char c : parte.substr(1)) {
          if (c < '0' || c > '9') return std::nullopt;
          n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 24) return std::nullopt;
        t.accel.key = static_cast<WORD>(VK_F1 + n - 1);
        t.nome += L"F" + std::to_wstring(n);
        return t;
      }
      return std::nullopt;
    }
    if (parte == "CmdOrCtrl" || parte == "Ctrl") {
      t.accel.fVirt |= FCONTROL;
      t.nome += L"Ctrl+";
    } else if (parte == "Shift") {
      t.accel.fVirt |= FSHIFT;
      t.nome += L"Shift+";
    } else if (parte == "Alt") {
      t.accel.fVirt |= FALT;
      t.nome += L"Alt+";
    } else {
      return std::nullopt;
    }
    acceleratore.remove_prefix(piu + 1);
  }
}

Menu::Menu(std::shared_ptr<Stato> stato) : stato_(std::move(stato)) {}

Menu::~Menu() {
  if (stato_->acceleratori) ::DestroyAcceleratorTable(stato_->acceleratori);
  if (stato_->barra && !stato_->ceduto) ::DestroyMenu(stato_->barra);
}

std::expected<std::unique_ptr<Menu>, std::string> Menu::costruisci(const std::vector<VoceMenu>& barra,
                                                                  AlComando al_comando, Posta posta) {
  auto stato = std::make_shared<Stato>();
  stato->posta = std::move(posta);
  stato->al_comando = std::move(al_comando);
  // The Menu exists before the bar does, so every failing return below frees what was made through
  // its destructor.
  std::unique_ptr<Menu> menu(new Menu(stato));
  stato->barra = ::CreateMenu();
  if (!stato->barra) return std::unexpected("barra dei menu non creata");
  for (const auto& alto : barra)
    if (alto.tipo != VoceMenu::Tipo::Sottomenu) return std::unexpected("menu principale non valido");
  std::vector<UINT> usati;
  std::vector<ACCEL> tasti;
  std::map<std::string, std::shared_ptr<Sottomenu>> con_id;
  if (!stato->riempi(stato->barra, barra, usati, &con_id, &tasti, stato))
    return std::unexpected("voce del menu non creata");
  // Windows makes no empty accelerator table, so a menu without accelerators keeps a null handle.
  if (!tasti.empty()) {
    stato->acceleratori = ::CreateAcceleratorTableW(tasti.data(), static_cast<int>(tasti.size()));
    if (!stato->acceleratori) return std::unexpected("tabella degli acceleratori non creata");
  }
  menu->con_id_ = std::move(con_id);
  return menu;
}

std::map<std::string, std::shared_ptr<Sottomenu>> Menu::sottomenu() const { return con_id_; }
HMENU Menu::barra() const { return stato_->barra; }
HACCEL Menu::acceleratori() const { return stato_->acceleratori; }

// To be called once the window really holds the bar: from here on the destructor leaves the bar
// alone, though it still destroys the accelerator table.
void Menu::ceduto_a(HWND hwnd) {
  stato_->ceduto = true;
  stato_->finestra = hwnd;
}

bool Menu::comando(WPARAM wparam) {
  // From the menu (0) or an accelerator (1); a control's notification is something else.
  if (HIWORD(wparam) > 1) return false;
  const auto voce = stato_->comandi.find(LOWORD(wparam));
  if (voce == stato_->comandi.end()) return false;
  const std::string id = voce->second;  // the handler may rebuild a submenu and reuse this entry
  if (stato_->al_comando) stato_->al_comando(id);
  return true;
}

}  // namespace tarno::piattaforma::win32
