// The main window: a GtkApplicationWindow holding one WebKitWebView, its navigation decisions and
// its geometry. Internal to piattaforma/gtk.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "avanzamento.hpp"
#include "consegna.hpp"
#include "gobject.hpp"
#include "memoria.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::gtk {

// Every member runs on the UI thread only.
class FinestraGtk final : public Finestra {
 public:
  // The window's view belongs to `contesto` (alive while the window is).
  FinestraGtk(std::string etichetta, WebKitWebContext* contesto)
      : etichetta_(std::move(etichetta)), contesto_(contesto) {}

  // Applies `imp.stato` (already on the screens) or centres the window at the default size.
  std::expected<void, std::string> crea(GtkApplication* app, Nucleo& nucleo, const ImpostazioniFinestra& imp);

  void mostra() override;
  void massimizza() override;
  void porta_avanti() override;
  std::expected<void, std::string> naviga(const std::string& indirizzo) override;
  void valuta_script(const std::string& script) override;
  bool porgi_file(const std::string& id, const std::filesystem::path& percorso,
                  std::shared_ptr<const sistema::FileAperto> file, std::function<void()> preso) override;
  bool memoria_pagina() const override;
  bool porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                        std::function<void(bool)> letto) override;
  void lascia_deposito(const std::string& id) override;
  void scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                         std::function<void(std::expected<void, std::string>)> poi) override;
  // Before crea: whether stderr already said that the page process's extension is missing.
  void estensione_gia_detta(bool detta) { estensione_detta_ = detta; }
  void imposta_avanzamento(Avanzamento stato, int valore) override;
  std::expected<bool, std::string> ha_il_fuoco() override;
  void richiedi_attenzione() override;
  StatoFinestra stato() const override { return stato_; }
  std::optional<bool> schermo_intero() override;
  void imposta_schermo_intero(bool acceso) override;

  // Null once the window is destroyed.
  WebKitWebView* vista() const { return vista_; }
  GtkWindow* finestra_gtk() const { return finestra_ ? GTK_WINDOW(finestra_) : nullptr; }
  const std::string& etichetta() const { return etichetta_; }

 private:
  static gboolean su_decisione(WebKitWebView*, WebKitPolicyDecision* decisione,
                               WebKitPolicyDecisionType tipo, gpointer p);
  static gboolean su_configura(GtkWidget* w, GdkEvent*, gpointer p);
  static gboolean su_stato(GtkWidget*, GdkEventWindowState* e, gpointer p);
  static gboolean su_chiusura(GtkWidget*, GdkEvent*, gpointer p);
  static void su_caricamento(WebKitWebView* vista, WebKitLoadEvent evento, gpointer p);

  Nucleo* nucleo_ = nullptr;
  std::string etichetta_;
  WebKitWebContext* contesto_;
  GtkWidget* finestra_ = nullptr;  // owned by GTK (toplevel); cleared on destroy
  WebKitWebView* vista_ = nullptr;  // child of finestra_
  StatoFinestra stato_;  // kept current by the configure and window-state events
  std::string indirizzo_iniziale_;  // the startup page
  std::optional<ConsegnaFile> consegna_;  // the file hand-over of vista_
  bool estensione_detta_ = false;
  std::unique_ptr<ViaMemoria> memoria_;  // the page process's side of vista_; gone with it
  Attenzione attenzione_;  // the urgency hint, lowered when the window becomes active
  std::list<Segnale> segnali_;
};

}  // namespace tarno::piattaforma::gtk
