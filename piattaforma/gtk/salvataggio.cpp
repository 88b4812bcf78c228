/*
 * Shows a native save dialog without blocking and hands the chosen path, or nothing, to a
 * callback. mostra_dialogo_salva allocates a DialogoAperto that keeps the dialog alive after it
 * returns; su_risposta reads the answer, queues that object's deletion and then runs the callback,
 * all on the UI thread.
 */
#include "salvataggio.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "dialoghi.hpp"
#include "gobject.hpp"
#include "tarno/piattaforma/thread_ui.hpp"

namespace tarno::piattaforma::gtk {
namespace {

// One dialog on screen: it owns the dialog object and the response connection until the answer.
struct DialogoAperto {
  Rif<GtkFileChooserNative> dialogo;
  // Declared after the dialog, so it is destroyed first, while the dialog still exists.
  std::optional<Segnale> risposta;
  std::function<void(std::optional<std::filesystem::path>)> poi;
};

void su_risposta(GtkNativeDialog* d, gint codice, gpointer p) {
  auto* aperto = static_cast<DialogoAperto*>(p);
  std::optional<std::filesystem::path> scelto;
  // Cancelling, closing the dialog, or a file without a local path leaves the result empty.
  if (codice == GTK_RESPONSE_ACCEPT) {
    auto file = Rif<GFile>::prendi(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d)));
    if (file) {
      std::unique_ptr<gchar, LiberaG> percorso(g_file_get_path(file.get()));
      if (percorso) scelto = std::filesystem::path(percorso.get());
    }
  }
  // Moved out first: if the callback runs a nested main loop, the idle function may delete aperto
  // while the callback is still executing.
  auto poi = std::move(aperto->poi);
  // The dialog is released after its own signal has returned.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer q) -> gboolean {
        delete static_cast<DialogoAperto*>(q);
        return G_SOURCE_REMOVE;
      },
      aperto, nullptr);
  if (poi) poi(std::move(scelto));
}

}  // namespace

void mostra_dialogo_salva(const DialogoSalva& proposte,
                          std::function<void(std::optional<std::filesystem::path>)> poi) {
  solo_thread_ui();
  // Owned by no one in this scope; the idle function queued by su_risposta frees it.
  auto* aperto = new DialogoAperto;
  aperto->poi = std::move(poi);
  aperto->dialogo = Rif<GtkFileChooserNative>::prendi(
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  auto* scelta = GTK_FILE_CHOOSER(aperto->dialogo.get());
  gtk_file_chooser_set_do_overwrite_confirmation(scelta, TRUE);
  // The answer is passed on as a filesystem path, which remote locations may not have.
  gtk_file_chooser_set_local_only(scelta, TRUE);

  GtkFileFilter* filtro = gtk_file_filter_new();  // floating: the chooser takes it
  gtk_file_filter_set_name(filtro, proposte.nome_filtro.c_str());
  gtk_file_filter_add_pattern(filtro, modello_estensione(proposte.estensione).c_str());
  gtk_file_chooser_add_filter(scelta, filtro);

  if (proposte.cartella) gtk_file_chooser_set_current_folder(scelta, proposte.cartella->c_str());
  gtk_file_chooser_set_current_name(scelta, proposte.nome_file.c_str());

  aperto->risposta.emplace(aperto->dialogo.get(),
                           g_signal_connect(aperto->dialogo.get(), "response", G_CALLBACK(&su_risposta), aperto));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(aperto->dialogo.get()));
}

}  // namespace tarno::piattaforma::gtk
