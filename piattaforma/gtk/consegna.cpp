#include "consegna.hpp"

#include <string_view>
#include <vector>

namespace tarno::piattaforma::gtk {

std::string_view script_porgi();  // porgi.js, embedded at build time

ConsegnaFile::ConsegnaFile(WebKitWebView* vista)
    : vista_(vista),
      scelta_(vista, g_signal_connect(vista, "run-file-chooser",
                                      G_CALLBACK(&ConsegnaFile::su_scelta_file), this)) {}

void ConsegnaFile::porgi(const std::string& id, const std::filesystem::path& percorso,
                         std::shared_ptr<const sistema::FileAperto> file, std::function<void()> preso) {
  consegne_.arma(id, percorso, std::move(preso), Consegne::Orologio::now(), std::move(file));
  GVariantDict argomenti;
  g_variant_dict_init(&argomenti, nullptr);
  g_variant_dict_insert(&argomenti, "id", "s", id.c_str());
  const auto corpo = script_porgi();
  // g_variant_dict_end gives a floating value, which the call takes over.
  webkit_web_view_call_async_javascript_function(
      vista_, corpo.data(), static_cast<gssize>(corpo.size()), g_variant_dict_end(&argomenti), nullptr,
      nullptr, nullptr, nullptr, nullptr);
}

gboolean ConsegnaFile::su_scelta_file(WebKitWebView*, WebKitFileChooserRequest* richiesta, gpointer p) {
  auto* self = static_cast<ConsegnaFile*>(p);
  std::vector<std::string> tipi;
  for (const gchar* const* t = webkit_file_chooser_request_get_mime_types(richiesta); t && *t; ++t)
    tipi.emplace_back(*t);
  if (auto ritiro = self->consegne_.ritira(tipi, Consegne::Orologio::now())) {
    const gchar* file[] = {ritiro->percorso.c_str(), nullptr};
    webkit_file_chooser_request_select_files(richiesta, file);
    // The engine has the file now: the command's effects wait for this moment.
    if (ritiro->preso) ritiro->preso();
    return TRUE;
  }
  if (Consegne::della_shell(tipi)) {  // a hand-over that lapsed or was never armed
    webkit_file_chooser_request_cancel(richiesta);
    return TRUE;
  }
  return FALSE;  // the page's own input: the engine shows the real dialog
}

}  // namespace tarno::piattaforma::gtk
