/*
 * Small services of the Windows shell and user settings: known folders, the preferred language,
 * recent documents, and opening addresses or folders. Failures surface as an empty result or as
 * nothing happening, not as errors.
 */
#include "sistema.hpp"

#include <shellapi.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <vector>

#include "risorse.hpp"
#include "tarno/sistema/win32.hpp"
#include "tarno/caratteri/ascii.hpp"

namespace tarno::piattaforma::win32 {

std::optional<std::filesystem::path> cartella_nota(REFKNOWNFOLDERID cartella, std::string_view identificatore) {
  sistema::MemoriaCom<wchar_t> percorso;
  if (FAILED(::SHGetKnownFolderPath(cartella, KF_FLAG_DEFAULT, nullptr, percorso.uscita())) || !percorso.get() ||
      !*percorso.get())
    return std::nullopt;
  return std::filesystem::path(percorso.get()) / sistema::largo(identificatore);
}

// Without a NUL, find gives npos and the whole list is the name.
std::wstring primo_nome(std::wstring_view lista) { return std::wstring(lista.substr(0, lista.find(L'\0'))); }

std::string prima_lingua() {
  ULONG quante = 0, lunghezza = 0;
  // The first call only asks for the length, in characters; the second fills a buffer of that size
  // with names separated by NULs.
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &quante, nullptr, &lunghezza) || lunghezza == 0) return {};
  std::vector<wchar_t> lista(lunghezza);
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &quante, lista.data(), &lunghezza) || quante == 0) return {};
  return sistema::stretto(primo_nome(std::wstring_view(lista.data(), lista.size())));
}

void documento_recente(const std::filesystem::path& percorso) {
  ::SHAddToRecentDocs(SHARD_PATHW, percorso.c_str());
}

bool indirizzo_per_il_browser(std::string_view indirizzo) {
  const auto dopo = indirizzo.find("://");
  if (dopo == std::string_view::npos) return false;
  const auto schema = indirizzo.substr(0, dopo);
  if (!caratteri::uguali_senza_maiuscole(schema, "https") && !caratteri::uguali_senza_maiuscole(schema, "http"))
    return false;
  if (indirizzo.size() == dopo + 3) return false;
  for (unsigned char c : indirizzo)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

void apri_indirizzo(const std::string& indirizzo) {
  // ShellExecuteW would also open files and programs, so only web addresses go on.
  if (!indirizzo_per_il_browser(indirizzo)) return;
  ::ShellExecuteW(nullptr, L"open", sistema::largo(indirizzo).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void mostra_in_explorer(const std::filesystem::path& percorso) {
  PIDLIST_ABSOLUTE elemento = nullptr;
  if (SUCCEEDED(::SHParseDisplayName(percorso.c_str(), nullptr, &elemento, 0, nullptr)) && elemento) {
    // With a count of 0 the item itself is given: its parent folder opens with it selected.
    const HRESULT esito = ::SHOpenFolderAndSelectItems(elemento, 0, nullptr, 0);
    ::CoTaskMemFree(elemento);
    if (SUCCEEDED(esito)) return;
  }
  // When the item cannot be found or selected, its folder is at least opened.
  const auto cartella = percorso.parent_path();
  if (!cartella.empty()) ::ShellExecuteW(nullptr, L"open", cartella.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace tarno::piattaforma::win32
