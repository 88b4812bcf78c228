#include "domanda.hpp"

#include <utility>

#include "tarno/piattaforma/thread_ui.hpp"

namespace tarno::piattaforma::gtk {
namespace {

// Owned by the box's "response" handler: freed (and a pending answer given as false) when the
// handler goes, which is when the box is destroyed.
struct Attesa {
  std::function<void(bool)> risposta;
  void dai(bool si) {
    if (auto r = std::exchange(risposta, nullptr)) r(si);
  }
};

void su_risposta(GtkDialog* box, gint id, gpointer dati) {
  static_cast<Attesa*>(dati)->dai(id == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(box));
}

void libera(gpointer dati, GClosure*) {
  auto* attesa = static_cast<Attesa*>(dati);
  attesa->dai(false);
  delete attesa;
}

}  // namespace

void mostra_domanda(GtkWindow* genitore, const std::string& titolo, const std::string& messaggio,
                    const std::string& accetta, const std::string& rifiuta,
                    std::function<void(bool)> risposta) {
  solo_thread_ui();
  // "%s": the message is shown as it is, never read as a format or as markup.
  GtkWidget* box = gtk_message_dialog_new(genitore, GTK_DIALOG_DESTROY_WITH_PARENT,
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                          messaggio.c_str());
  if (!box) {
    risposta(false);
    return;
  }
  gtk_window_set_title(GTK_WINDOW(box), titolo.c_str());
  // Declining first, accepting last (the side where the desktop puts the affirmative action);
  // nothing is the default, so that a stray Return installs nothing.
  gtk_dialog_add_button(GTK_DIALOG(box), rifiuta.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(box), accetta.c_str(), GTK_RESPONSE_ACCEPT);
  // The box owns itself (a toplevel): the handler and its Attesa live and die with it.
  g_signal_connect_data(box, "response", G_CALLBACK(&su_risposta), new Attesa{std::move(risposta)},
                        &libera, GConnectFlags{});
  gtk_widget_show(box);
}

}  // namespace tarno::piattaforma::gtk
