// Windows: a package is the per-user installer (.msi). The running program cannot be replaced
// while it runs, so the install happens once the shell has ended: the verified package and a copy
// of the helper that sits beside the program go into a folder of their own in the downloads
// folder ("installatore-<32 hex>"), out of the way of the files the installer replaces, and the
// restart starts that helper. It waits for this process to end, runs the system's installer in
// its passive mode (its own progress, no question) and starts the program again with the open
// model; when the installer fails, the version that was there stays, starts again, and the helper
// says so with the check's failure text.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "posa.hpp"
#include "tarno/casuale/casuale.hpp"
#include "tarno/sistema/percorsi.hpp"

namespace tarno::updates {
namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view AIUTANTE = L"tarno-3d-viewer-aggiorna.exe";
constexpr std::string_view PREFISSO_INSTALLATORE = "installatore-";

std::unexpected<Guasto> guasto(Guasto::Tipo tipo, std::string_view dettaglio) {
  return std::unexpected(Guasto{tipo, std::string(dettaglio)});
}

std::optional<fs::path> dati_locali() {
  PWSTR p = nullptr;
  std::optional<fs::path> esito;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &p)) && p)
    esito = fs::path(p);
  ::CoTaskMemFree(p);
  return esito;
}

// Whether `a` and `b` name the same folder as the system compares names (component by
// component, letter case aside).
bool stessa_cartella(const fs::path& a, const fs::path& b) {
  const fs::path x = a.lexically_normal(), y = b.lexically_normal();
  auto i = x.begin(), j = y.begin();
  for (; i != x.end() && j != y.end(); ++i, ++j) {
    if (i->empty() && j->empty()) continue;
    if (!sistema::stesso_nome(*i, *j)) return false;
  }
  auto vuoti = [](auto k, auto fine) { return std::all_of(k, fine, [](const fs::path& c) { return c.empty(); }); };
  return vuoti(i, x.end()) && vuoti(j, y.end());
}

// The per-user install the running program belongs to: its folder is one folder of
// <Local AppData>\Programs and holds the helper.
std::optional<fs::path> cartella_installazione(const ImpostazioniAggiornatore& imp) {
  if (!imp.eseguibile) return std::nullopt;
  const fs::path cartella = imp.eseguibile->parent_path();
  const auto locale = dati_locali();
  std::error_code ec;
  if (!locale || !stessa_cartella(cartella.parent_path(), *locale / L"Programs")) return std::nullopt;
  if (!fs::is_regular_file(cartella / AIUTANTE, ec)) return std::nullopt;
  return cartella;
}

// A 100 ns count that names this process together with its id: an id may be given to another
// process once this one has ended, its start time not.
std::string inizio_processo() {
  FILETIME creato{}, fine{}, kernel{}, utente{};
  if (!::GetProcessTimes(::GetCurrentProcess(), &creato, &fine, &kernel, &utente)) return "0";
  return std::to_string((std::uint64_t{creato.dwHighDateTime} << 32) | creato.dwLowDateTime);
}

}  // namespace

std::string_view piattaforma_in_uso() { return PIATTAFORMA_WINDOWS; }

std::expected<void, Guasto> posa_possibile(const ImpostazioniAggiornatore& imp) {
  if (!cartella_installazione(imp)) return guasto(Guasto::Tipo::NonInstallato, "non in un'installazione per utente");
  return {};
}

std::expected<Installata, Guasto> posa(const ImpostazioniAggiornatore& imp, const Versione&,
                                       FileTemporaneo pacchetto) {
  const auto cartella = cartella_installazione(imp);
  if (!cartella) return guasto(Guasto::Tipo::NonInstallato, "non in un'installazione per utente");
  const fs::path lavoro = imp.cartella_scarichi / (std::string(PREFISSO_INSTALLATORE) + casuale::id_casuale());
  std::error_code ec;
  if (!fs::create_directory(lavoro, ec) || ec) return guasto(Guasto::Tipo::Disco, "cartella dell'installatore non creata");
  const fs::path msi = lavoro / L"pacchetto.msi", aiutante = lavoro / AIUTANTE;
  // The verified file itself is moved (never a copy made after the check); the helper is copied.
  if (!::MoveFileExW(pacchetto.percorso().c_str(), msi.c_str(), MOVEFILE_WRITE_THROUGH) ||
      !::CopyFileW((*cartella / AIUTANTE).c_str(), aiutante.c_str(), TRUE)) {
    fs::remove_all(lavoro, ec);
    return guasto(Guasto::Tipo::Disco, "installatore non preparato");
  }
  const auto testo_msi = sistema::utf8_esatto(msi), testo_programma = sistema::utf8_esatto(*imp.eseguibile);
  if (!testo_msi || !testo_programma) {
    fs::remove_all(lavoro, ec);
    return guasto(Guasto::Tipo::Disco, "percorso dell'installazione non rappresentabile");
  }
  Installata i;
  i.cartella = *cartella;
  i.eseguibile = aiutante;
  // The helper's arguments (see programmi/aiutante); the restart adds the open model's after "--".
  i.argomenti = {"--attendi", std::to_string(::GetCurrentProcessId()), inizio_processo(),
                 "--pacchetto", *testo_msi,
                 "--programma", *testo_programma,
                 "--titolo", imp.titolo,
                 "--fallito", imp.testo_fallito,
                 "--"};
  return i;
}

void pulisci_posa(const ImpostazioniAggiornatore& imp) {
  // The folders of earlier updates; one whose helper still runs stays until the next time.
  std::error_code ec;
  std::vector<fs::path> vecchie;
  for (fs::directory_iterator i(imp.cartella_scarichi, ec), fine; !ec && i != fine; i.increment(ec)) {
    const std::string nome = sistema::utf8_da_percorso(i->path().filename());
    if (nome.size() == PREFISSO_INSTALLATORE.size() + 32 && nome.starts_with(PREFISSO_INSTALLATORE) &&
        i->is_directory(ec))
      vecchie.push_back(i->path());
  }
  for (const auto& c : vecchie) fs::remove_all(c, ec);
}

}  // namespace tarno::updates
