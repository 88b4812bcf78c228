// The engine alone, for the start-up benchmark's floor: one GTK window holding one web view that
// loads the address it is given directly, shown at its first load event and maximised, as the
// shell's window is on a first start. No startup page, health check, menu, injected script,
// command channel or page-process extension. Whatever the shell adds to a start is measured
// against this program (bench/avvio/avvio.mjs runs it beside the shell and chromium --app).
//
// usage: bench_avvio_motore ADDRESS CERTIFICATE.pem HOST
// The certificate is trusted for HOST only, as the shell trusts the stand-in viewer's.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void mostra(WebKitWebView*, WebKitLoadEvent, gpointer finestra) { gtk_widget_show(GTK_WIDGET(finestra)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ADDRESS CERTIFICATE.pem HOST\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  GError* errore = nullptr;
  GTlsCertificate* certificato = g_tls_certificate_new_from_file(argv[2], &errore);
  if (!certificato) {
    std::fprintf(stderr, "%s: %s\n", argv[2], errore->message);
    g_error_free(errore);
    return 1;
  }
  WebKitWebContext* contesto = webkit_web_context_get_default();
  webkit_web_context_allow_tls_certificate_for_host(contesto, certificato, argv[3]);
  g_object_unref(certificato);

  GtkWidget* finestra = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(finestra), "engine alone");
  gtk_window_set_default_size(GTK_WINDOW(finestra), 1400, 900);
  gtk_window_maximize(GTK_WINDOW(finestra));
  GtkWidget* vista = webkit_web_view_new_with_context(contesto);
  gtk_container_add(GTK_CONTAINER(finestra), vista);
  gtk_widget_show(vista);
  g_signal_connect(vista, "load-changed", G_CALLBACK(mostra), finestra);
  g_signal_connect(finestra, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), argv[1]);
  gtk_main();
  return 0;
}
