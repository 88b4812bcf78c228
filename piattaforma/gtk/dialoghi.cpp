#include "dialoghi.hpp"

#include <memory>

#include "gobject.hpp"
#include "tarno/caratteri/ascii.hpp"
#include "tarno/piattaforma/thread_ui.hpp"

namespace tarno::piattaforma::gtk {

GtkWindow* box_sullo_schermo(GtkMessageType tipo, const std::string& titolo, const std::string& messaggio) {
  g_return_val_if_fail(g_main_context_is_owner(g_main_context_default()), nullptr);
  GtkWindow* trovato = nullptr;
  GList* finestre = gtk_window_list_toplevels();  // the list is ours, the windows are not
  for (GList* l = finestre; l && !trovato; l = l->next) {
    if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    GtkMessageType suo = GTK_MESSAGE_OTHER;
    gchar* testo = nullptr;
    g_object_get(l->data, "message-type", &suo, "text", &testo, nullptr);
    std::unique_ptr<gchar, LiberaG> testo_suo(testo);
    const gchar* titolo_suo = gtk_window_get_title(GTK_WINDOW(l->data));
    if (suo == tipo && titolo_suo && titolo == titolo_suo && testo && messaggio == testo)
      trovato = GTK_WINDOW(l->data);
  }
  g_list_free(finestre);
  return trovato;
}

void mostra_informazione(GtkWindow* genitore, const std::string& titolo, const std::string& messaggio) {
  solo_thread_ui();
  // "%s": the message is shown as it is, never read as a format or as markup.
  GtkWidget* box = gtk_message_dialog_new(genitore, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_OK, "%s", messaggio.c_str());
  if (!box) return;
  gtk_window_set_title(GTK_WINDOW(box), titolo.c_str());
  // The box owns itself (a toplevel): this handler lives and dies with it.
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

std::string modello_estensione(std::string_view estensione) {
  std::string modello = "*.";
  for (char c : estensione) {
    if (caratteri::minuscola(c) != caratteri::maiuscola(c)) {
      modello += '[';
      modello += caratteri::minuscola(c);
      modello += caratteri::maiuscola(c);
      modello += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      modello += '[';  // a glob character stands for itself inside brackets
      modello += c;
      modello += ']';
    } else {
      modello += c;
    }
  }
  return modello;
}

void scegli_file_da_aprire(GtkWindow* genitore, const std::string& titolo, const FiltroFile& filtro,
                           const std::optional<std::filesystem::path>& cartella,
                           std::function<void(std::optional<std::filesystem::path>)> poi) {
  solo_thread_ui();
  GtkFileChooserNative* dialogo = gtk_file_chooser_native_new(
      titolo.c_str(), genitore, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  if (!dialogo) {
    poi(std::nullopt);
    return;
  }
  GtkFileChooser* scelta = GTK_FILE_CHOOSER(dialogo);
  GtkFileFilter* filtro_gtk = gtk_file_filter_new();
  gtk_file_filter_set_name(filtro_gtk, filtro.nome.c_str());
  for (const auto& e : filtro.estensioni) gtk_file_filter_add_pattern(filtro_gtk, modello_estensione(e).c_str());
  gtk_file_chooser_add_filter(scelta, filtro_gtk);  // takes the floating reference
  gtk_file_chooser_set_local_only(scelta, TRUE);
  gtk_file_chooser_set_select_multiple(scelta, FALSE);
  if (cartella) gtk_file_chooser_set_current_folder(scelta, cartella->c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialogo), TRUE);
  // The dialog owns itself until it answers: the handler drops the last reference, and the
  // closure's notifier frees `poi` with the connection.
  using Poi = std::function<void(std::optional<std::filesystem::path>)>;
  void (*risposta)(GtkNativeDialog*, gint, gpointer) = [](GtkNativeDialog* d, gint esito, gpointer dati) {
    const auto ultimo = Rif<GtkNativeDialog>::prendi(d);  // the dialog's own reference, dropped last
    std::optional<std::filesystem::path> scelto;
    if (esito == GTK_RESPONSE_ACCEPT) {
      Testo nome(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
      if (nome) scelto = std::filesystem::path(nome.get());
    }
    (*static_cast<Poi*>(dati))(std::move(scelto));
  };
  g_signal_connect_data(dialogo, "response", G_CALLBACK(risposta), new Poi(std::move(poi)),
                        [](gpointer dati, GClosure*) { delete static_cast<Poi*>(dati); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialogo));
}

}  // namespace tarno::piattaforma::gtk
