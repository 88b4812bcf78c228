// Native boxes and file dialogs of the Windows backend. Internal to piattaforma/win32; UI thread
// only. Each is modal for its owner while the user decides, in the dialog's own message loop, so
// work posted to the UI thread keeps running meanwhile; callers post the call itself so that the
// interface's members return at once.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::win32 {

// A task dialog with the information icon, `titolo`, `messaggio` and one OK button; returns when
// it is closed. Nothing happens when it cannot be shown.
void mostra_informazione(HWND proprietario, const std::string& titolo, const std::string& messaggio);

// A task dialog with the information icon (task dialogs have no question icon) and two buttons labelled `accetta` and `rifiuta` (the
// latter the default, so that a stray Return accepts nothing). True only when `accetta` was
// chosen; false when the other one was, the box was closed, or it could not be shown.
bool mostra_domanda(HWND proprietario, const std::string& titolo, const std::string& messaggio,
                    const std::string& accetta, const std::string& rifiuta);

// The system's open dialog: one filter (its extensions in any letter case), the starting folder
// when given, file-system items only. The chosen file, or nothing.
std::optional<std::filesystem::path> scegli_da_aprire(HWND proprietario, const std::string& titolo,
                                                      const FiltroFile& filtro,
                                                      const std::optional<std::filesystem::path>& cartella);

// The system's save dialog with the proposals, no owner and no title of ours; it asks before an
// existing file is replaced. The chosen path, or nothing (cancelled, or not a file-system path).
std::optional<std::filesystem::path> scegli_dove_salvare(const DialogoSalva& proposte);

// Pure; any thread. "*.stl;*.step" for the filter's extensions (the dialog matches any case).
std::wstring modello_filtro(const FiltroFile& filtro);

}  // namespace tarno::piattaforma::win32
