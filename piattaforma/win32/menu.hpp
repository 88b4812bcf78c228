// The application's menu bar: a Win32 menu and an accelerator table built from the interface's
// VoceMenu tree. Internal to piattaforma/win32; UI thread only unless said otherwise.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::win32 {

// Pure; any thread. The item text Windows shows as `testo` exactly: its mnemonic marker '&'
// doubled, and a tab (which would start the accelerator column) shown as a space.
std::wstring etichetta_letterale(std::string_view testo);

// Pure; any thread. "CmdOrCtrl+O" → Ctrl+O, "F11" → F11 ("Ctrl", "Shift" and "Alt" may precede a
// letter, a digit or F1–F24), with the name shown beside the item; nothing for an empty or
// unknown accelerator.
struct Tasto {
  ACCEL accel{};           // cmd is left 0
  std::wstring nome;       // "Ctrl+O"
};
std::optional<Tasto> tasto_di(std::string_view acceleratore);

class Menu {
 public:
  using Posta = std::function<void(std::function<void()>)>;
  using AlComando = std::function<void(const std::string& id)>;

  // Builds the bar from `barra` (top entries, each a Sottomenu) and its accelerator table. Fails
  // when the bar or one of its items cannot be made. `posta` carries the submenus' later work to
  // the UI thread.
  static std::expected<std::unique_ptr<Menu>, std::string> costruisci(const std::vector<VoceMenu>& barra,
                                                                     AlComando al_comando, Posta posta);
  ~Menu();  // destroys the bar unless a window took it (ceduto), and the accelerator table
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // The submenus that carry an id, by id. Their sostituisci may be called from any thread.
  std::map<std::string, std::shared_ptr<Sottomenu>> sottomenu() const;

  HMENU barra() const;
  HACCEL acceleratori() const;
  // The window `hwnd` now shows the bar and destroys it with itself.
  void ceduto_a(HWND hwnd);
  // A window's WM_COMMAND: true when it named an enabled item, whose id then went to al_comando.
  bool comando(WPARAM wparam);

  struct Stato;  // shared with the submenus' handles; internal

 private:
  explicit Menu(std::shared_ptr<Stato> stato);
  std::shared_ptr<Stato> stato_;
  std::map<std::string, std::shared_ptr<Sottomenu>> con_id_;
};

}  // namespace tarno::piattaforma::win32
