/*
 * Shows native message boxes and file dialogs and turns their outcome into plain values. Incoming
 * text is widened into local strings, and the structures handed to the system only point into
 * those locals, so they must stay alive until the call returns. Both boxes go through
 * mostra_task_dialog. Both file pickers create a COM dialog, add flags to its defaults, set the
 * starting folder when one is given, show it and read the pick through percorso_scelto. Failing to
 * create or show a dialog gives the same empty result as a cancellation.
 */
#include "dialoghi.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include "com.hpp"
#include "risorse.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::win32 {
namespace {

// Kept away from the system's own button ids: closing the box with Esc reports IDCANCEL, which is
// 2 and so matches neither button.
constexpr int ID_ACCETTA = 100, ID_RIFIUTA = 101;

HRESULT mostra_task_dialog(const TASKDIALOGCONFIG& config, int* scelto) {
  return ::TaskDialogIndirect(&config, scelto, nullptr, nullptr);
}

std::optional<std::filesystem::path> percorso_scelto(IFileDialog* dialogo) {
  Com<IShellItem> scelta;
  if (FAILED(dialogo->GetResult(scelta.uscita()))) return std::nullopt;
  sistema::MemoriaCom<wchar_t> percorso;
  // An item with no file-system path makes this call fail, and the pick then counts as nothing
  // chosen.
  if (FAILED(scelta->GetDisplayName(SIGDN_FILESYSPATH, percorso.uscita())) || !percorso.get()) return std::nullopt;
  return std::filesystem::path(percorso.get());
}

void imposta_cartella(IFileDialog* dialogo, const std::filesystem::path& cartella) {
  Com<IShellItem> elemento;
  // A folder that no longer exists cannot be parsed into an item; the dialog then opens in the
  // folder it would pick by itself.
  if (SUCCEEDED(::SHCreateItemFromParsingName(cartella.c_str(), nullptr, IID_PPV_ARGS(elemento.uscita()))))
    dialogo->SetFolder(elemento.get());
}

}  // namespace

void mostra_informazione(HWND proprietario, const std::string& titolo, const std::string& messaggio) {
  const auto t = sistema::largo(titolo), m = sistema::largo(messaggio);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = proprietario;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = t.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszContent = m.c_str();
  mostra_task_dialog(config, nullptr);
}

bool mostra_domanda(HWND proprietario, const std::string& titolo, const std::string& messaggio,
                    const std::string& accetta, const std::string& rifiuta) {
  const auto t = sistema::largo(titolo), m = sistema::largo(messaggio), si = sistema::largo(accetta), no = sistema::largo(rifiuta);
  // These entries borrow the buffers of si and no, so the strings are named locals and not
  // temporaries.
  const TASKDIALOG_BUTTON pulsanti[] = {{ID_ACCETTA, si.c_str()}, {ID_RIFIUTA, no.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = proprietario;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = t.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszContent = m.c_str();
  config.pButtons = pulsanti;
  config.cButtons = 2;
  config.nDefaultButton = ID_RIFIUTA;
  int scelto = 0;
  // scelto starts at 0, so only an explicit press of the accept button can yield true.
  return SUCCEEDED(mostra_task_dialog(config, &scelto)) && scelto == ID_ACCETTA;
}

std::wstring modello_filtro(const FiltroFile& filtro) {
  std::wstring modello;
  for (const auto& e : filtro.estensioni) {
    // The separator goes before each pattern but the first, so there is none at the end; a filter
    // without extensions gives an empty string.
    if (!modello.empty()) modello += L';';
    modello += L"*." + sistema::largo(e);
  }
  return modello;
}

std::optional<std::filesystem::path> scegli_da_aprire(HWND proprietario, const std::string& titolo,
                                                      const FiltroFile& filtro,
                                                      const std::optional<std::filesystem::path>& cartella) {
  auto dialogo = Com<IFileOpenDialog>::crea(CLSID_FileOpenDialog);
  if (!dialogo) return std::nullopt;
  const auto t = sistema::largo(titolo), nome = sistema::largo(filtro.nome), modello = modello_filtro(filtro);
  const COMDLG_FILTERSPEC tipi[] = {{nome.c_str(), modello.c_str()}};
  dialogo->SetFileTypes(1, tipi);
  dialogo->SetTitle(t.c_str());
  // The current options are read first and the new flags added to them, because SetOptions
  // replaces the whole set and would drop the dialog's defaults.
  FILEOPENDIALOGOPTIONS opzioni = 0;
  dialogo->GetOptions(&opzioni);
  dialogo->SetOptions(opzioni | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
  if (cartella) imposta_cartella(dialogo.get(), *cartella);
  if (FAILED(dialogo->Show(proprietario))) return std::nullopt;  // cancelled included
  return percorso_scelto(dialogo.get());
}

std::optional<std::filesystem::path> scegli_dove_salvare(const DialogoSalva& proposte) {
  auto dialogo = Com<IFileSaveDialog>::crea(CLSID_FileSaveDialog);
  if (!dialogo) return std::nullopt;
  const auto nome = sistema::largo(proposte.nome_filtro), modello = L"*." + sistema::largo(proposte.estensione);
  const COMDLG_FILTERSPEC tipi[] = {{nome.c_str(), modello.c_str()}};
  dialogo->SetFileTypes(1, tipi);
  FILEOPENDIALOGOPTIONS opzioni = 0;
  dialogo->GetOptions(&opzioni);
  dialogo->SetOptions(opzioni | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST);
  if (proposte.cartella) imposta_cartella(dialogo.get(), *proposte.cartella);
  // The widened name is a temporary that lives until the end of this statement, long enough for
  // the call.
  dialogo->SetFileName(sistema::largo(proposte.nome_file).c_str());
  if (FAILED(dialogo->Show(nullptr))) return std::nullopt;
  return percorso_scelto(dialogo.get());
}

}  // namespace tarno::piattaforma::win32
