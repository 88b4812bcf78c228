// The main window: a top-level Win32 window with the menu bar, its geometry and full screen, the
// taskbar progress and attention, and a client area that hosts the web engine's view. Internal to
// piattaforma/win32; every member on the UI thread.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "barra.hpp"
#include "menu.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::win32 {

// The web engine hosted in the window's client area: its view is a child of the window, laid over
// the whole client area, and it answers the window's page operations. Every member on the UI
// thread.
class Motore {
 public:
  virtual ~Motore() = default;
  virtual void ridimensiona(const RECT& area_cliente) = 0;
  // The window got the keyboard focus: the view takes it.
  virtual void fuoco() = 0;
  virtual std::expected<void, std::string> naviga(const std::string& indirizzo) = 0;
  virtual void valuta_script(const std::string& script) = 0;
  virtual bool porgi_file(const std::string& id, const std::filesystem::path& percorso,
                          std::shared_ptr<const sistema::FileAperto> file, std::function<void()> preso) = 0;
  virtual bool memoria_pagina() const = 0;
  virtual bool porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                std::function<void(bool)> letto) = 0;
  virtual void lascia_deposito(const std::string& id) = 0;
  virtual void scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                 std::function<void(std::expected<void, std::string>)> poi) = 0;
};

// The message the notification icon of the window sends it.
inline constexpr UINT MSG_VASSOIO = WM_APP + 2;

class FinestraWin32 final : public Finestra {
 public:
  // What the window reaches while it lives; all outlive it.
  struct Legami {
    Nucleo* nucleo = nullptr;   // salva_stato_finestra at close and at the session's end
    Menu* menu = nullptr;       // the bar shown, and its commands; none: no bar
    Barra* barra = nullptr;     // the taskbar's calls
  };

  // Creates the window, hidden, with the bar and the geometry of `imp` (its state when given, else
  // its size centred on the primary screen's work area), in logical pixels at the system's DPI.
  static std::expected<std::unique_ptr<FinestraWin32>, std::string> crea(const ImpostazioniFinestra& imp, Legami legami);
  ~FinestraWin32() override;  // destroys the window if it still exists

  // The engine whose view fills the client area; without one the page operations answer as the
  // interface says when there is no page.
  void ospita(std::unique_ptr<Motore> motore);

  void mostra() override;
  void massimizza() override;
  void porta_avanti() override;
  std::expected<void, std::string> naviga(const std::string& indirizzo) override;
  void valuta_script(const std::string& script) override;
  bool porgi_file(const std::string& id, const std::filesystem::path& percorso, std::shared_ptr<const sistema::FileAperto> file,
                  std::function<void()> preso) override;
  bool memoria_pagina() const override;
  bool porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                        std::function<void(bool)> letto) override;
  void lascia_deposito(const std::string& id) override;
  void scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                         std::function<void(std::expected<void, std::string>)> poi) override;
  void imposta_avanzamento(Avanzamento stato, int valore) override;
  std::expected<bool, std::string> ha_il_fuoco() override;
  void richiedi_attenzione() override;
  StatoFinestra stato() const override { return stato_; }
  std::optional<bool> schermo_intero() override;
  void imposta_schermo_intero(bool acceso) override;

  HWND hwnd() const { return hwnd_; }  // null once destroyed
  const std::string& etichetta() const { return etichetta_; }
  // Runs after WM_ACTIVATE made the window active (the notification's icon goes then).
  void al_ritorno(std::function<void()> fn) { al_ritorno_ = std::move(fn); }
  // Runs with the lParam of each MSG_VASSOIO.
  void al_vassoio(std::function<void(LPARAM)> fn) { al_vassoio_ = std::move(fn); }

 private:
  FinestraWin32(std::string etichetta, Legami legami) : etichetta_(std::move(etichetta)), legami_(legami) {}
  static LRESULT CALLBACK procedura(HWND, UINT, WPARAM, LPARAM);
  LRESULT messaggio(UINT msg, WPARAM w, LPARAM l);
  void ricorda_geometria();
  double scala() const;

  std::string etichetta_;
  Legami legami_;
  HWND hwnd_ = nullptr;
  int larghezza_min_ = 0, altezza_min_ = 0;  // logical pixels
  StatoFinestra stato_;
  // Full screen: the style and placement to go back to.
  bool intero_ = false;
  LONG_PTR stile_ = 0;
  WINDOWPLACEMENT posto_{};
  // The last progress, applied again when the taskbar makes the button anew.
  Avanzamento avanzamento_ = Avanzamento::Nessuno;
  int valore_ = 0;
  UINT msg_pulsante_ = 0;  // "TaskbarButtonCreated"
  std::unique_ptr<Motore> motore_;
  std::function<void()> al_ritorno_;
  std::function<void(LPARAM)> al_vassoio_;
};

}  // namespace tarno::piattaforma::win32
