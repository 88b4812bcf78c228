/*
 * Takes model files from launch arguments to the page in two steps. Accepted paths are queued in
 * the shared state and the page is notified; the page then asks for the pending file, receives a
 * token, and trades that token for the content. The queue, the token and the current path are
 * touched only under the state's lock, while callbacks and content reads run after it is released.
 * The current path changes only once content is delivered, or when the page reports that no path
 * applies.
 */
#include "tarno/shell/intake.hpp"

#include <algorithm>
#include <memory>

#include "tarno/caratteri/ascii.hpp"
#include "tarno/files/lettura.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/utf8.hpp"
#include "tarno/url/url.hpp"

namespace tarno::shell {
namespace {

namespace fs = std::filesystem;

bool estensione_modello(const fs::path& p) {
  // path::extension() already gives a name like ".stl" no extension, and "a.b" the text ".b".
  const std::string est = sistema::utf8_da_percorso(p.filename().extension());
  // Covers "" (no extension) and "." (a name ending in a dot); substr(1) on an empty string would
  // throw. For "Pezzo.STL" the text looked up is "stl".
  if (est.size() < 2) return false;
  return std::ranges::find(ESTENSIONI_MODELLO, caratteri::minuscolo(std::string_view(est).substr(1))) !=
         ESTENSIONI_MODELLO.end();
}

// A file URL names a local path; anything else is taken as a path exactly as written.
std::optional<fs::path> percorso_da_argomento(const std::string& argomento) {
  // A URL with any other scheme falls through and is tried as a plain path.
  if (auto u = url::analizza(argomento); u && u->scheme() == "file") return url::percorso_locale(*u);
  return sistema::percorso_da_utf8(argomento);
}

}  // namespace

std::string_view testo_azione(Azione a) {
  switch (a) {
    case Azione::Apri: return "apri";
    case Azione::Quota: return "quota";
    case Azione::Ricarica: return "ricarica";
  }
  return "apri";
}

std::vector<fs::path> file_da_argomenti(std::span<const std::string> argomenti,
                                        const std::optional<fs::path>& cartella) {
  std::vector<fs::path> accettati;
  for (const auto& argomento : argomenti) {
    // A relative file whose name begins with a dash must therefore be given as "./-a.stl".
    if (argomento.starts_with('-')) continue;
    auto percorso = percorso_da_argomento(argomento);
    if (!percorso || percorso->empty()) continue;
    // A relative path means the launch's working folder; without one it names no file.
    if (percorso->is_relative()) {
      if (!cartella || !cartella->is_absolute()) continue;
      // With folder /home/u, "pezzi/a.stl" becomes /home/u/pezzi/a.stl.
      percorso = *cartella / *percorso;
    }
    if (!estensione_modello(*percorso)) continue;
    std::error_code ec;
    // The error_code overload does not throw: a missing or inaccessible file is skipped and the
    // remaining arguments are still examined.
    if (!fs::is_regular_file(*percorso, ec)) continue;
    accettati.push_back(std::move(*percorso));
  }
  return accettati;
}

Azione azione_da_argomenti(std::span<const std::string> argomenti) {
  // One "--quota" at any position sets the action for every file of that launch.
  return std::ranges::find(argomenti, std::string("--quota")) != argomenti.end() ? Azione::Quota
                                                                                 : Azione::Apri;
}

void Intake::consegna_file(std::vector<fs::path> percorsi, Azione azione) {
  if (percorsi.empty()) return;
  {
    // Queue first, notify afterwards: a page that reacts at once must find the entries. The block
    // ends the lock before the callbacks run.
    std::lock_guard blocco(stato_.blocco);
    for (auto& p : percorsi) stato_.in_attesa.push_back({std::move(p), azione});
  }
  // A reload leaves the window where it is, so a changed file does not steal the user's focus.
  if (azione != Azione::Ricarica && c_.porta_avanti) c_.porta_avanti();
  if (c_.valuta_script) c_.valuta_script(std::string(TESTO_NOTIFICA));
}

void Intake::seconda_istanza(std::span<const std::string> argomenti, const fs::path& cartella) {
  // subspan(1) on an empty span is undefined, hence the check.
  auto resto = argomenti.empty() ? argomenti : argomenti.subspan(1);
  auto percorsi = file_da_argomenti(resto, cartella.empty() ? std::nullopt : std::optional(cartella));
  if (!percorsi.empty())
    consegna_file(std::move(percorsi), azione_da_argomenti(resto));
  else if (c_.porta_avanti)
    c_.porta_avanti();
}

void Intake::argomenti_di_avvio(std::span<const std::string> argomenti,
                                const std::optional<fs::path>& cartella) {
  // Without accepted files this does nothing, since consegna_file returns on an empty list.
  consegna_file(file_da_argomenti(argomenti, cartella), azione_da_argomenti(argomenti));
}

nlohmann::ordered_json Intake::file_in_attesa() {
  std::lock_guard blocco(stato_.blocco);
  // Returning before the clears keeps a token already issued valid when nothing new has arrived.
  if (stato_.in_attesa.empty()) return nullptr;
  // The newest entry wins: with a.stl and b.stl queued, b.stl is handed out and a.stl dropped.
  // Clearing the tokens also voids an earlier one not yet redeemed.
  FileInAttesa voce = std::move(stato_.in_attesa.back());
  stato_.in_attesa.clear();
  stato_.gettoni.clear();
  std::error_code ec;
  std::uintmax_t byte = fs::file_size(voce.percorso, ec);
  // An unreadable size is reported as 0 and the token is still issued; the failure then surfaces
  // in contenuto_file.
  if (ec) byte = 0;
  auto nome = voce.percorso.filename();
  if (nome.empty()) return nullptr;
  // Incremented before use, so the first token is 1 and numbers are not reused.
  std::uint64_t gettone = ++stato_.ultimo_gettone;
  nlohmann::ordered_json record = {{"gettone", gettone},
                                   {"nome", sistema::utf8_da_percorso(nome)},
                                   {"byte", byte},
                                   {"azione", testo_azione(voce.azione)}};
  stato_.gettoni.emplace(gettone, std::move(voce));
  return record;
}

std::expected<Contenuto, Intake::ErroreContenuto> Intake::contenuto_file(std::uint64_t gettone,
                                                                        std::uintmax_t in_memoria) {
  FileInAttesa voce;
  {
    std::lock_guard blocco(stato_.blocco);
    auto it = stato_.gettoni.find(gettone);
    if (it == stato_.gettoni.end()) return std::unexpected(ErroreContenuto::GettoneSconosciuto);
    // Removing the entry under the lock makes the token single-use: a second call with it gets
    // GettoneSconosciuto, even if the read below fails.
    voce = std::move(it->second);
    stato_.gettoni.erase(it);
  }
  auto contenuto = leggi_contenuto(voce.percorso, in_memoria);
  if (!contenuto)
    return std::unexpected(contenuto.error() == ErroreLettura::TroppoGrande ? ErroreContenuto::TroppoGrande
                                                                            : ErroreContenuto::FileNonLeggibile);
  // For a file left on disk, delivery is recorded only when al_ritiro runs. The callback owns its
  // copy of the entry but holds a bare `this`, so the intake must outlive it.
  if (auto* su_disco = std::get_if<FileSuDisco>(&*contenuto))
    su_disco->al_ritiro = [this, voce = std::move(voce)] { consegnato(voce); };
  else
    consegnato(voce);
  return std::move(*contenuto);
}

void Intake::consegnato(const FileInAttesa& voce) {
  {
    std::lock_guard blocco(stato_.blocco);
    stato_.percorso_corrente = voce.percorso;
  }
  // Runs after the lock is released, as the callback may do longer work. A reload updates the
  // current path but skips this step.
  if (voce.azione != Azione::Ricarica && c_.aperto) c_.aperto(voce.percorso);
}

void Intake::nessun_percorso() {
  {
    std::lock_guard blocco(stato_.blocco);
    stato_.percorso_corrente.reset();
  }
  // Called outside the lock, so the watcher can take its own without nesting the two.
  if (c_.smetti_di_sorvegliare) c_.smetti_di_sorvegliare();
}

std::optional<fs::path> Intake::percorso_corrente() {
  std::lock_guard blocco(stato_.blocco);
  return stato_.percorso_corrente;
}

std::string_view testo_errore_contenuto(Intake::ErroreContenuto e) {
  switch (e) {
    case Intake::ErroreContenuto::CodaNonDisponibile: return "coda non disponibile";
    case Intake::ErroreContenuto::GettoneSconosciuto: return "gettone sconosciuto";
    case Intake::ErroreContenuto::FileNonLeggibile: return protocollo::ERRORE_NON_LEGGIBILE;
    case Intake::ErroreContenuto::TroppoGrande: return protocollo::ERRORE_TROPPO_GRANDE;
  }
  return protocollo::ERRORE_NON_LEGGIBILE;
}

std::expected<Contenuto, ErroreLettura> leggi_contenuto(const fs::path& p, std::uintmax_t in_memoria) {
  auto aperto = trasporto::apri_da_leggere(p, CONTENUTO_MAX_BYTE);
  if (!aperto)
    return std::unexpected(aperto.error() == trasporto::ErroreApertura::TroppoGrande ? ErroreLettura::TroppoGrande
                                                                                    : ErroreLettura::NonLeggibile);
  // Inclusive: with `in_memoria` 0 an empty file is still read here, while a file of one byte
  // stays on disk. With contenuto_file's default, equal to the ceiling, every accepted file is
  // read into memory.
  if (aperto->byte <= in_memoria) {
    // A file that grew since it was opened is still handed over as it was at that size; the page
    // gets whole bytes of one moment or an error, never more than the ceiling.
    auto byte = trasporto::leggi_tutto(*aperto);
    if (!byte) return std::unexpected(ErroreLettura::NonLeggibile);
    return std::move(*byte);
  }
  FileSuDisco su_disco;
  // Handing on the open file, not its path, keeps the page on the very file that was checked.
  // contenuto_file fills in al_ritiro afterwards.
  su_disco.file = std::move(*aperto);
  return su_disco;
}

}  // namespace tarno::shell
