// The Windows backend's Piattaforma, and the run of the application around it. Internal to
// piattaforma/win32 (tests build the platform alone with their own taskbar and core).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "barra.hpp"
#include "finestra.hpp"
#include "istanza.hpp"
#include "menu.hpp"
#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/protocollo.hpp"
#include "thread_ui.hpp"

namespace tarno::piattaforma::win32 {

class PiattaformaWin32 final : public Piattaforma {
 public:
  // UI thread (COM started on it). `istanza` is the single-instance claim that riavvia lets go
  // of; none in tests. Everything given outlives the platform.
  PiattaformaWin32(CodaUi& coda, Nucleo& nucleo, const ImpostazioniApplicazione& imp, std::unique_ptr<Barra> barra,
                   Istanza* istanza);
  ~PiattaformaWin32() override;

  void sul_thread_ui(std::function<void()> fn) override;
  std::expected<Finestra*, std::string> crea_finestra(const ImpostazioniFinestra& imp) override;
  Finestra* finestra(std::string_view etichetta) override;
  std::vector<Rettangolo> schermi() override;
  void apri_nel_browser(const std::string& indirizzo) override;
  void aggiungi_documento_recente(const std::filesystem::path& percorso) override;
  std::optional<std::filesystem::path> cartella_configurazione() override;
  std::optional<std::filesystem::path> cartella_cache() override;
  std::string lingua_preferita() override;
  // WebView2 reports the shell's pages under this host when it serves them as a virtual host.
  std::string_view host_risorse() const override { return protocollo::HOST_RISORSE_HTTPS; }
  void messaggio_informativo(std::string titolo, std::string messaggio) override;
  std::expected<std::unique_ptr<OsservazioneCartella>, std::string> osserva_cartella(
      const std::filesystem::path& cartella, GestoreCartella gestore) override;
  void dialogo_salva(const DialogoSalva& proposte,
                     std::function<void(std::optional<std::filesystem::path>)> poi) override;
  void notifica(const std::string& titolo, const std::string& corpo) override;
  void chiedi_conferma(std::string titolo, std::string messaggio, std::string accetta, std::string rifiuta,
                       std::function<void(bool)> risposta) override;
  std::optional<std::filesystem::path> eseguibile_in_uso() override;
  bool riavvia(const std::filesystem::path& eseguibile, std::vector<std::string> argomenti) override;
  std::expected<std::map<std::string, std::shared_ptr<Sottomenu>>, std::string> imposta_menu(
      std::vector<VoceMenu> barra, std::function<void(const std::string& id)> al_comando) override;
  void scegli_file(std::string titolo, FiltroFile filtro, std::optional<std::filesystem::path> cartella,
                   std::function<void(std::optional<std::filesystem::path>)> poi) override;
  void mostra_nella_cartella(const std::filesystem::path& percorso) override;
  void esci() override;

  // UI thread: makes the web engine for the main window just created (hidden) with `imp`, and
  // hosts it there once made. Set once, before the core creates the window; none in tests.
  using Ospite = std::function<void(FinestraWin32& finestra, const ImpostazioniFinestra& imp)>;
  void imposta_ospite(Ospite ospite) { ospite_ = std::move(ospite); }

  // UI thread. The main window (null before crea_finestra and after it was destroyed) and the
  // accelerators its message loop translates.
  FinestraWin32* principale() const;
  HACCEL acceleratori() const;

 private:
  HWND proprietario() const;

  CodaUi& coda_;
  Nucleo& nucleo_;
  const ImpostazioniApplicazione& imp_;
  std::unique_ptr<Barra> barra_;
  Istanza* istanza_;
  std::unique_ptr<Menu> menu_;
  std::unique_ptr<FinestraWin32> finestra_;
  Ospite ospite_;
  std::unique_ptr<NotificaVassoio> vassoio_;  // from the first notification on
};

}  // namespace tarno::piattaforma::win32
