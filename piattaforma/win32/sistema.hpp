// What the shell asks of Windows outside its window: the user's folders and language, the
// recent documents, the browser and Explorer. Internal to piattaforma/win32.
#pragma once

#include <windows.h>
#include <shtypes.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarno::piattaforma::win32 {

// Any thread. The known folder `cartella` (FOLDERID_RoamingAppData, FOLDERID_LocalAppData) joined
// with `identificatore`, or nothing when the system cannot say.
std::optional<std::filesystem::path> cartella_nota(REFKNOWNFOLDERID cartella, std::string_view identificatore);

// Any thread. The first of the user's preferred UI languages as a name ("de-CH"), or empty.
std::string prima_lingua();

// Pure; any thread. The first name of a list as GetUserPreferredUILanguages gives it (names each
// ended by a NUL, the list by an empty name), or empty.
std::wstring primo_nome(std::wstring_view lista);

// UI thread (COM). Adds the file to the user's recent documents; failures are ignored.
void documento_recente(const std::filesystem::path& percorso);

// Pure; any thread. Whether `indirizzo` may go to the default browser: an absolute http or https
// address (any letter case in the scheme) without a control character or a space. Anything else
// would be run by the shell as a command or a file.
bool indirizzo_per_il_browser(std::string_view indirizzo);

// UI thread. Hands the address to the user's default browser when indirizzo_per_il_browser allows
// it; the outcome is ignored.
void apri_indirizzo(const std::string& indirizzo);

// UI thread (COM). Opens the folder of `percorso` in Explorer with the file selected; when that
// cannot be done, opens the folder. The outcome is ignored.
void mostra_in_explorer(const std::filesystem::path& percorso);

}  // namespace tarno::piattaforma::win32
