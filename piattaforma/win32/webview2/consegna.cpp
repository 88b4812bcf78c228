// Model bytes handed over as a file: the engine opens the path itself when the page reads the
// File, through a read-only handle of that one file posted to the top document.
#include "file_pagina.hpp"
#include "motore.hpp"
#include "tarno/caratteri/esadecimale.hpp"
#include "tarno/protocollo.hpp"

namespace tarno::piattaforma::webview2 {

// The handle is made only while the path still names the core's open file, unchanged. The page's
// side keeps it under the id for one claim within a minute.
bool MotoreWebView2::porgi_file(const std::string& id, const std::filesystem::path& percorso,
                                std::shared_ptr<const sistema::FileAperto> file, std::function<void()> preso) {
  if (!ambiente14_ || !vista23_ || !caratteri::id_valido(id) || !documento_del_visore()) return false;
  if (file) {
    const auto aperto = identita(*file);
    if (!aperto || aperto != identita(percorso)) return false;
  }
  Com<ICoreWebView2FileSystemHandle> maniglia;
  if (FAILED(annota(ambiente14_->CreateWebFileSystemFileHandle(
                        percorso.c_str(), COREWEBVIEW2_FILE_SYSTEM_HANDLE_PERMISSION_READ_ONLY, maniglia.uscita()),
                    "motore web: maniglia di un file")) ||
      !maniglia)
    return false;
  Com<ICoreWebView2ObjectCollection> oggetti;
  IUnknown* elementi[] = {maniglia.get()};
  if (FAILED(annota(ambiente14_->CreateObjectCollection(1, elementi, oggetti.uscita()),
                    "motore web: raccolta di oggetti")) ||
      !oggetti)
    return false;
  const std::wstring avviso = sistema::largo(avviso_di(protocollo::MESSAGGIO_CONSEGNA, id));
  if (FAILED(annota(vista23_->PostWebMessageAsJsonWithAdditionalObjects(avviso.c_str(), oggetti.get()),
                    "motore web: consegna di un file")))
    return false;
  if (preso) legami_.posta(std::move(preso));
  return true;
}

}  // namespace tarno::piattaforma::webview2
