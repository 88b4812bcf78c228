/*
 * Takes an update from the published manifest to an installed version. The factory turns the
 * settings into a parsed key and version, a check offers a package only when the manifest names a
 * newer version, and the install step downloads that package and hands it to the file step. That
 * step verifies the signature before anything is unpacked or placed. Each stage stops at its first
 * failure and returns it as a Guasto, so callers see one error type whatever went wrong.
 */
#include "tarno/updates/aggiornatore.hpp"

#include <utility>

#include "posa.hpp"
#include "tarno/updates/rilascio.hpp"

namespace tarno::updates {
namespace {

std::unexpected<Guasto> guasto(Guasto::Tipo tipo, std::string_view dettaglio) {
  return std::unexpected(Guasto{tipo, std::string(dettaglio)});
}

}  // namespace

// Both texts are parsed before `imp` is moved into the new object, and an unusable one yields an
// error instead of an updater. The other methods can therefore use the key and the version without
// checking them.
std::expected<Aggiornatore, Guasto> Aggiornatore::crea(ImpostazioniAggiornatore imp) {
  const auto chiave = leggi_chiave(imp.chiave);
  if (!chiave) return guasto(Guasto::Tipo::Impostazioni, "chiave pubblica non utilizzabile");
  const auto in_uso = leggi_versione(imp.versione);
  if (!in_uso) return guasto(Guasto::Tipo::Impostazioni, "versione in uso non valida");
  return Aggiornatore(std::move(imp), *chiave, *in_uso);
}

std::expected<std::optional<Offerta>, Guasto> Aggiornatore::controlla() const {
  const auto testo = scarica_testo(imp_.endpoint, imp_.rete, imp_.limiti_manifesto);
  if (!testo) return guasto(Guasto::Tipo::Rete, connessione::descrizione(testo.error()));
  const auto manifesto = leggi_manifesto(*testo, imp_.piattaforma);
  if (!manifesto) return guasto(Guasto::Tipo::Manifesto, descrizione(manifesto.error()));
  // Versions compare number by number: with 1.9.3 in use, 1.10.0 is offered, while 1.9.3 and 1.8.7
  // are not. A manifest without a package for this platform also counts as no update, not as an
  // error.
  if (manifesto->versione <= in_uso_ || !manifesto->pacchetto) return std::nullopt;
  return Offerta{manifesto->versione, *manifesto->pacchetto};
}

bool Aggiornatore::aggiornato_dal_sistema() const {
  return imp_.eseguibile && !posa_possibile(imp_) && installazione_di_sistema(*imp_.eseguibile);
}

// Must not run while a download into the same folder is under way, since that file carries the
// same prefix.
void Aggiornatore::pulisci() const {
  pulisci_temporanei(imp_.cartella_scarichi, PREFISSO_PACCHETTO);
  pulisci_posa(imp_);
}

std::expected<Installata, Guasto> Aggiornatore::scarica_e_installa(const Offerta& offerta) const {
  if (offerta.versione <= in_uso_)
    return guasto(Guasto::Tipo::NonPiuRecente, "versione offerta non più recente di quella in uso");
  // Where the new version would go is known before anything is downloaded.
  if (auto possibile = posa_possibile(imp_); !possibile) return std::unexpected(possibile.error());
  const auto firma = leggi_firma(offerta.pacchetto.firma);
  if (!firma) return guasto(Guasto::Tipo::Firma, descrizione(firma.error()));
  // A comment that names no version gives an empty optional, which differs from every version and
  // is refused too.
  if (versione_firmata(firma->commento_fidato) != offerta.versione)
    return guasto(Guasto::Tipo::Firma, "la firma non è per la versione offerta");

  auto file = scarica_file(offerta.pacchetto.url, imp_.rete, imp_.limiti_pacchetto, imp_.cartella_scarichi);
  if (!file) {
    if (file.error().errore == ErroreScarico::Disco)
      return guasto(Guasto::Tipo::Disco, "pacchetto non scrivibile");
    return guasto(Guasto::Tipo::Rete, connessione::descrizione(file.error().rete));
  }
  // Ownership of the temporary file moves on, so a refusal there also deletes the download.
  return installa_file(offerta, std::move(*file));
}

std::expected<Installata, Guasto> Aggiornatore::installa_file(const Offerta& offerta, FileTemporaneo pacchetto) const {
  if (offerta.versione <= in_uso_)
    return guasto(Guasto::Tipo::NonPiuRecente, "versione offerta non più recente di quella in uso");
  // The checks made before the download are repeated, so this step does not depend on its caller.
  const auto firma = leggi_firma(offerta.pacchetto.firma);
  if (!firma) return guasto(Guasto::Tipo::Firma, descrizione(firma.error()));
  // A signed package is good only for the version its signature names: an older package of the
  // maker's cannot pass for a newer version. The comment's own signature is checked with the
  // package's, below.
  if (versione_firmata(firma->commento_fidato) != offerta.versione)
    return guasto(Guasto::Tipo::Firma, "la firma non è per la versione offerta");
  // Nothing of the package is read or run before its signature holds.
  const auto verificata =
      verifica_file(chiave_, *firma, pacchetto.percorso(), imp_.limiti_pacchetto.massimo_corpo);
  if (!verificata) return guasto(Guasto::Tipo::Firma, descrizione(verificata.error()));
  return posa(imp_, offerta.versione, std::move(pacchetto));
}

}  // namespace tarno::updates
