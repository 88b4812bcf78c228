/*
 * Keeps the recent-files list consistent while several threads change and read it. A change
 * follows one path: under mutex_ the list is edited and salva() hands the writer a copy, then the
 * lock is released and chiama_al_cambio() runs the hook. Readers copy what they need under the
 * same lock and finish their work on the copy. The file is read once, by the constructor.
 */
#include "tarno/menu/archivio_recenti.hpp"

#include <system_error>
#include <utility>

#include "tarno/protocollo.hpp"
#include "testo_json.hpp"

namespace tarno::menu {
namespace {

bool file_regolare(const std::filesystem::path& percorso) {
  std::error_code errore;
  return std::filesystem::is_regular_file(percorso, errore);
}

}  // namespace

std::string_view testo_errore_recenti(ErroreApriRecente errore) noexcept {
  switch (errore) {
    case ErroreApriRecente::recente_sconosciuto: return "recente sconosciuto";
    case ErroreApriRecente::file_sparito: return protocollo::ERRORE_FILE_SPARITO;
  }
  return "recente sconosciuto";
}

// file_ is declared before recenti_, so it is already set when carica_recenti reads it; swapping
// the two members would break the loading.
ArchivioRecenti::ArchivioRecenti(const std::optional<std::filesystem::path>& cartella_configurazione)
    : file_(percorso_recenti(cartella_configurazione)), recenti_(carica_recenti(file_)) {}

void ArchivioRecenti::imposta_al_cambio(std::function<void()> al_cambio) {
  const std::lock_guard blocco(mutex_);
  al_cambio_ = std::move(al_cambio);
}

void ArchivioRecenti::aggiungi(const std::filesystem::path& percorso, std::uint64_t quando) {
  {
    const std::lock_guard blocco(mutex_);
    recenti_.aggiungi(percorso, quando);
    salva();
  }
  // The inner block has ended by now: copying the hook locks mutex_ again, and one thread cannot
  // lock a std::mutex twice.
  chiama_al_cambio();
}

RispostaElenco ArchivioRecenti::recenti_elenco() {
  struct Elemento {
    std::string nome;
    std::uint64_t quando;
  };
  std::vector<Elemento> elementi;
  bool cambiato = false;
  {
    const std::lock_guard blocco(mutex_);
    // The numbers in the answer are positions after the pruning: of entries 0, 1 and 2, if 1 is
    // gone, the old 2 is listed as 1.
    const auto rimossi = std::erase_if(
        recenti_.voci, [](const Voce& v) { return !file_regolare(v.percorso); });
    if (rimossi > 0) {
      salva();
      cambiato = true;
    }
    elementi.reserve(recenti_.voci.size());
    for (const Voce& v : recenti_.voci) elementi.push_back({nome_voce(v.percorso), v.quando});
  }
  RispostaElenco risposta;
  risposta.cambiato = cambiato;
  risposta.json = "[";
  for (std::size_t numero = 0; numero < elementi.size(); ++numero) {
    if (numero > 0) risposta.json += ',';
    risposta.json += "{\"numero\":" + std::to_string(numero) + ",\"nome\":";
    aggiungi_stringa_json(risposta.json, elementi[numero].nome);
    risposta.json += ",\"quando\":" + std::to_string(elementi[numero].quando) + "}";
  }
  risposta.json += "]";
  if (cambiato) chiama_al_cambio();
  return risposta;
}

std::expected<std::filesystem::path, ErroreApriRecente> ArchivioRecenti::apri_recente(
    std::uint64_t numero) const {
  std::filesystem::path percorso;
  {
    const std::lock_guard blocco(mutex_);
    if (numero >= recenti_.voci.size()) {
      return std::unexpected(ErroreApriRecente::recente_sconosciuto);
    }
    percorso = recenti_.voci[numero].percorso;
  }
  if (!file_regolare(percorso)) return std::unexpected(ErroreApriRecente::file_sparito);
  return percorso;
}

void ArchivioRecenti::svuota() {
  {
    const std::lock_guard blocco(mutex_);
    recenti_.svuota();
    salva();
  }
  chiama_al_cambio();
}

void ArchivioRecenti::salva() {
  if (!file_) return;
  // The task owns copies of the list and of the path, so it can run later without mutex_ while the
  // list goes on changing.
  scrivano_.affida([recenti = recenti_, file = file_] { salva_recenti(recenti, file); });
}

void ArchivioRecenti::attendi_scrittura() { scrivano_.attendi(); }

Recenti ArchivioRecenti::istantanea() const {
  const std::lock_guard blocco(mutex_);
  return recenti_;
}

void ArchivioRecenti::chiama_al_cambio() {
  std::function<void()> al_cambio;
  {
    // The call below uses a copy, so a hook replaced meanwhile by imposta_al_cambio stays alive
    // until it returns.
    const std::lock_guard blocco(mutex_);
    al_cambio = al_cambio_;
  }
  if (al_cambio) al_cambio();
}

}  // namespace tarno::menu
