#include "dialoghi.hpp"

namespace tarno::piattaforma::gtk {

void mostra_informazione(GtkWindow* genitore, const std::string& titolo, const std::string& messaggio) {
  g_return_if_fail(g_main_context_is_owner(g_main_context_default()));
  // "%s": the message is shown as it is, never read as a format or as markup.
  GtkWidget* box = gtk_message_dialog_new(genitore, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_OK, "%s", messaggio.c_str());
  if (!box) return;
  gtk_window_set_title(GTK_WINDOW(box), titolo.c_str());
  // The box owns itself (a toplevel): this handler lives and dies with it.
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

}  // namespace tarno::piattaforma::gtk
