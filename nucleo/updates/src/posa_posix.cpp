// Linux: a package is a release archive, unpacked into a new version folder of the per-user
// install that the running executable belongs to.
#include "posa.hpp"

#include <string>

namespace tarno::updates {
namespace {

// Looked up afresh on every call, so nothing is remembered between the check, the put and the
// clean-up; without an executable path there is no install.
std::optional<Installazione> installazione(const ImpostazioniAggiornatore& imp) {
  return imp.eseguibile ? trova_installazione(*imp.eseguibile, imp.identificatore) : std::nullopt;
}

}  // namespace

std::string_view piattaforma_in_uso() { return PIATTAFORMA_LINUX; }

std::expected<void, Guasto> posa_possibile(const ImpostazioniAggiornatore& imp) {
  if (!installazione(imp))
    return std::unexpected(Guasto{Guasto::Tipo::NonInstallato, "non in un'installazione per utente"});
  return {};
}

// Repeats the lookup of posa_possibile, since the install may have changed during the download.
// `pacchetto` is taken by value and so exists until installa_versione has finished with its path.
std::expected<Installata, Guasto> posa(const ImpostazioniAggiornatore& imp, const Versione& versione,
                                       FileTemporaneo pacchetto) {
  const auto inst = installazione(imp);
  if (!inst) return std::unexpected(Guasto{Guasto::Tipo::NonInstallato, "non in un'installazione per utente"});
  const auto installata =
      installa_versione(*inst, versione, pacchetto.percorso(), imp.limiti_archivio, imp.piattaforma);
  if (installata) return *installata;
  switch (installata.error().errore) {
    case ErroreInstallazione::Pacchetto: {
      const auto& voce = installata.error().voce;
      // The entry's name is added only when there is one, as in "tipo di voce non ammesso: bin/x".
      return std::unexpected(Guasto{Guasto::Tipo::Pacchetto, std::string(descrizione(voce.errore)) +
                                                                 (voce.nome.empty() ? "" : ": " + voce.nome)});
    }
    case ErroreInstallazione::SenzaEseguibile:
      return std::unexpected(Guasto{Guasto::Tipo::Pacchetto, "eseguibile assente nel pacchetto"});
    // Leaves the switch for the shared return below, which also covers a value outside the listed
    // cases.
    case ErroreInstallazione::Disco:
      break;
  }
  return std::unexpected(Guasto{Guasto::Tipo::Disco, "installazione non scrivibile"});
}

// Does nothing when the program does not run from a per-user install.
void pulisci_posa(const ImpostazioniAggiornatore& imp) {
  if (const auto i = installazione(imp)) pulisci_avanzi(*i);
}

}  // namespace tarno::updates
