// The web engine of the Windows backend on WebView2: the glue between the engine's controller and
// web view and the core (scripts before the page's own, the asset host, the command channel,
// navigation decisions, downloads refused, script evaluation, the window shown at the first
// completed navigation, a failed engine process). Internal to the backend; every member on the UI
// thread unless its comment says otherwise.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "com.hpp"
#include "finestra.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::webview2 {

// The host under which the packaged assets are served (https only): the address the navigation
// rules know as the backend's asset host.
inline constexpr std::wstring_view HOST_RISORSE = L"tarno.localhost";
// The filter of the asset host's requests; the command channel's filter is its base followed by *.
inline constexpr const wchar_t* FILTRO_RISORSE = L"https://tarno.localhost/*";
// The size of one step of reading a request's body on the UI thread.
inline constexpr std::size_t PASSO_LETTURA = std::size_t{1} << 20;

// Wraps `script` so that it runs only in the top-level document: the engine runs scripts added
// before the document's own in every frame. Pure.
std::string solo_documento_principale(std::string_view script);

class MotoreWebView2 final : public win32::Motore {
 public:
  struct Legami {
    Nucleo* nucleo = nullptr;  // outlives the engine
    std::string etichetta;     // the window's label, reported with each command
    // Any thread: runs a callable on the UI thread after what was posted before.
    std::function<void(std::function<void()>)> posta;
    std::function<void()> mostra;  // shows the window (at the first completed navigation)
    // The engine's browser process ended: the controller is gone and the owner makes a new one.
    std::function<void()> motore_perso;
  };
  struct Script {
    std::string invocazione;  // the shell's invocation function, its secret already written in
    std::string avvio;        // the page's start-up script
    std::string indirizzo_iniziale;
  };

  // Wires `controllore` (made by `ambiente`): every handler, the filters, the two scripts in
  // order, then the navigation to the startup address once both scripts are registered.
  static std::expected<std::unique_ptr<MotoreWebView2>, std::string> collega(
      ICoreWebView2Environment* ambiente, ICoreWebView2Controller* controllore, Legami legami, Script script);
  ~MotoreWebView2() override;  // removes every handler, closes the controller

  void ridimensiona(const RECT& area_cliente) override;
  void fuoco() override;
  std::expected<void, std::string> naviga(const std::string& indirizzo) override;
  void valuta_script(const std::string& script) override;
  bool porgi_file(const std::string& id, const std::filesystem::path& percorso, std::shared_ptr<const FileAperto> file,
                  std::function<void()> preso) override;
  bool memoria_pagina() const override { return false; }
  bool porgi_in_memoria(const std::string& id, const FileAperto& file, std::uint64_t byte,
                        std::function<void(bool)> letto) override;
  void lascia_deposito(const std::string& id) override;
  void scrivi_da_memoria(const std::string& id, const FileAperto& file, std::uint64_t byte,
                         std::function<void(std::expected<void, std::string>)> poi) override;

 private:
  MotoreWebView2(Legami legami, Script script) : legami_(std::move(legami)), script_(std::move(script)) {}
  std::expected<void, std::string> registra();
  void aggiungi_script(std::size_t indice);
  HRESULT su_risorsa(ICoreWebView2WebResourceRequestedEventArgs* args);
  void su_navigazione(ICoreWebView2NavigationStartingEventArgs* args, Nucleo::Cornice cornice);
  void su_crollo(ICoreWebView2ProcessFailedEventArgs* args);

  Legami legami_;
  Script script_;
  Com<ICoreWebView2Environment> ambiente_;
  Com<ICoreWebView2Controller> controllore_;
  Com<ICoreWebView2> vista_;
  Registrazioni registrazioni_;
  bool mostrata_ = false;
  // The top-level navigation under way: the engine's id for it and its address.
  UINT64 navigazione_id_ = 0;
  std::string navigazione_indirizzo_;
  // Whether this engine still lives: the engine's completion handlers hold it weakly.
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
};

}  // namespace tarno::piattaforma::webview2
