// The web engine of the Windows backend on WebView2: the glue between the engine's controller and
// web view and the core. One class, its concerns in their own files:
//   motore.cpp       set-up: the handlers, the filters, the two scripts in order, the startup
//                    page; the view's size, focus, navigation and script evaluation
//   navigazione.cpp  documents: navigation decisions, new windows, the top document replaced,
//                    a failed load, the window shown at the first completed navigation
//   richieste.cpp    the asset host and the command channel's requests
//   processi.cpp     a failed engine process
//   consegna.cpp     model bytes handed over as a read-only file handle
//   memoria.cpp      model bytes through shared memory with the top document (reads, deposits)
// Internal to the backend; every member on the UI thread unless its comment says otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "eventi.hpp"
#include "finestra.hpp"
#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/protocollo.hpp"

namespace tarno::piattaforma::webview2 {

// The size of one step of reading a request's body on the UI thread.
inline constexpr std::size_t PASSO_LETTURA = std::size_t{1} << 20;

// Wraps `script` so that it runs only in the top-level document: the engine runs scripts added
// before the document's own in every frame. Pure.
std::string solo_documento_principale(std::string_view script);

// A notice to the top document's side of model bytes: {"chiave":"id"}; both are the protocol's
// own texts and ids (nothing to escape). Pure.
std::string avviso_di(std::string_view chiave, std::string_view id);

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
    // The viewer's serialised origin: the only top document that model bytes are handed to.
    std::string origine_visore;
    // The run's invocation secret: the page's answers about model bytes carry it.
    std::string segreto;
    // Any thread: runs a callable off the UI thread (a file read into a shared buffer, a deposit
    // written into a file), so that a large file never holds the UI thread.
    std::function<void(std::function<void()>)> in_disparte;
    // UI thread: runs a callable on the UI thread once the time given has passed.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> dopo;
    // How long a deposit's write waits for the page's answer: past it the write fails, as a
    // claim the page's process never served does.
    std::chrono::milliseconds attesa_deposito = std::chrono::seconds(protocollo::DURATA_CONSEGNA_S);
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
  bool porgi_file(const std::string& id, const std::filesystem::path& percorso, std::shared_ptr<const sistema::FileAperto> file,
                  std::function<void()> preso) override;
  bool memoria_pagina() const override { return ambiente12_ && vista17_; }
  bool porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                        std::function<void(bool)> letto) override;
  void lascia_deposito(const std::string& id) override;
  void scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                         std::function<void(std::expected<void, std::string>)> poi) override;

 private:
  struct Scrittura;
  MotoreWebView2(Legami legami, Script script) : legami_(std::move(legami)), script_(std::move(script)) {}
  // motore.cpp
  std::expected<void, std::string> registra();
  void aggiungi_script(std::size_t indice);
  void mostra_una_volta();
  // navigazione.cpp
  void su_navigazione(ICoreWebView2NavigationStartingEventArgs* args, Nucleo::Cornice cornice);
  void su_nuova_finestra(ICoreWebView2NewWindowRequestedEventArgs* args);
  void su_documento(ICoreWebView2ContentLoadingEventArgs* args);
  void su_completata(ICoreWebView2NavigationCompletedEventArgs* args);
  void riporta_pagina_iniziale();
  // richieste.cpp
  void su_risorsa(ICoreWebView2WebResourceRequestedEventArgs* args);
  // processi.cpp
  void su_crollo(ICoreWebView2ProcessFailedEventArgs* args);
  // memoria.cpp
  void su_messaggio(ICoreWebView2WebMessageReceivedEventArgs* args);
  // Whether the top document is now of the viewer's exact origin.
  bool documento_del_visore() const;
  // A notice {chiave: id} to the top document's side of model bytes.
  void avvisa(std::string_view chiave, const std::string& id);
  // Every write waiting on the page ends with `perche` (its document or process went).
  void scritture_mancate(const std::string& perche);
  // The write of deposit `id` that waited past its time ends, unless it is no longer `attesa`.
  void scrittura_scaduta(const std::string& id, const std::weak_ptr<Scrittura>& attesa);

  Legami legami_;
  Script script_;
  Com<ICoreWebView2Environment> ambiente_;
  Com<ICoreWebView2Controller> controllore_;
  Com<ICoreWebView2> vista_;
  // The engine's model-byte roads, when its version has them: shared buffers (12, 17) and file
  // handles posted beside a message (14, 23).
  Com<ICoreWebView2Environment12> ambiente12_;
  Com<ICoreWebView2Environment14> ambiente14_;
  Com<ICoreWebView2_17> vista17_;
  Com<ICoreWebView2_23> vista23_;
  // Writes from a deposit: the shared buffer posted to the page under the deposit's id, waiting
  // for the page to fill it (for at most Legami::attesa_deposito).
  std::map<std::string, std::shared_ptr<Scrittura>> scritture_;
  Registrazioni registrazioni_;
  bool mostrata_ = false;
  // The top-level navigation under way: the engine's id for it and its address.
  UINT64 navigazione_id_ = 0;
  std::string navigazione_indirizzo_;
  // Whether this engine still lives: the engine's completion handlers hold it weakly.
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
};

}  // namespace tarno::piattaforma::webview2
