/*
 * Stores blobs as files in one folder, each named by the SHA-256 of its key; there is no index, so
 * the folder's own listing, sizes and times are the whole state. A write runs cache_prepara
 * (checks, folder, temporary file), then a filler, then cache_completa, which renames the file
 * into place and starts a pruning pass on a detached thread; cache_scrivi chains the three for
 * bytes in memory. Reading an entry refreshes its time, and pota_cache deletes by that time, so
 * the entries unused for longest go first.
 */
#include "tarno/files/cache.hpp"


#include <algorithm>
#include <array>
#include <limits>
#include <thread>
#include <utility>

#include "sistema.hpp"
#include "tarno/caratteri/esadecimale.hpp"
#include "tarno/crittografia/crittografia.hpp"
#include "tarno/files/lettura.hpp"
#include "tarno/files/scrittura.hpp"
#include "tarno/sistema/utf8.hpp"

namespace tarno::files {
namespace {

constexpr std::int64_t SECONDI_AL_GIORNO = 86'400;
// 1601-01-01 00:00 UTC in seconds since 1970: the earliest threshold the cache's clock can hold.
constexpr std::int64_t INIZIO_1601 = -11'644'473'600;

// Takes whole code points, not UTF-8 bytes: a continuation byte such as 0x80 inside a valid
// character is not mistaken for a control.
bool carattere_di_controllo(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// A header value the command may use: only visible ASCII and tabs.
bool intestazione_utilizzabile(std::string_view valore) {
  // An empty value passes here and is turned down later by nome_in_cache. A tab passes too but is
  // a control character there, so it ends as chiave_non_valida, not chiave_mancante.
  return std::ranges::all_of(valore, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 32 && b <= 126) || b == '\t';
  });
}

// Files with a time before the result are too old. With 30 days the threshold is 2,592,000 seconds
// before `ora`. With 200,000 days and a clock at 1,700,000,000 the difference is -15,580,000,000,
// below INIZIO_1601, so the zero time comes back instead. The product is taken in 64 bits, where
// even the largest `giorni` fits.
sistema::Orario soglia_eta(sistema::Orario ora, std::uint32_t giorni) {
  const std::int64_t secondi = ora.secondi - static_cast<std::int64_t>(giorni) * SECONDI_AL_GIORNO;
  if (secondi < INIZIO_1601) return {};  // 1970-01-01 00:00 UTC
  return {secondi, ora.nanosecondi};
}

}  // namespace

std::optional<CartellaCache> cartella_cache(
    const std::optional<std::filesystem::path>& cartella_locale_app) {
  // A relative path is refused because it would make the cache depend on the current folder of the
  // process.
  if (!cartella_locale_app || cartella_locale_app->empty() || !cartella_locale_app->is_absolute()) {
    return std::nullopt;
  }
  return CartellaCache(*cartella_locale_app / "modelli");
}

std::optional<std::string> nome_in_cache(std::string_view chiave) {
  if (chiave.empty() || chiave.size() > CHIAVE_MAX_BYTE) return std::nullopt;
  if (!tarno::sistema::utf8_per_ogni(chiave, [](char32_t cp) { return !carattere_di_controllo(cp); })) {
    return std::nullopt;
  }
  // The key never appears in the file name, so separators or reserved names in it have no effect
  // on the path. The bytes are hashed as given: keys that differ only in case are different
  // entries.
  const auto impronta = crittografia::sha256(chiave);
  if (!impronta) return std::nullopt;
  return caratteri::esadecimale(*impronta) + ".bin";
}

std::string_view testo_errore_cache_leggi(ErroreCacheLeggi) noexcept { return "assente"; }

std::string_view testo_errore_cache_scrivi(ErroreCacheScrivi errore) noexcept {
  switch (errore) {
    case ErroreCacheScrivi::chiave_mancante: return "chiave mancante";
    case ErroreCacheScrivi::corpo_non_binario: return "corpo non binario";
    case ErroreCacheScrivi::chiave_non_valida: return "chiave non valida";
    case ErroreCacheScrivi::troppo_grande: return "troppo-grande";
    case ErroreCacheScrivi::cartella_non_disponibile: return "cartella non disponibile";
    case ErroreCacheScrivi::scrittura_non_riuscita: return "scrittura non riuscita";
  }
  // Reached only by a value that is none of the enumerators.
  return "scrittura non riuscita";
}

// Every failure, from an invalid key to an unreadable file, is reported as `assente`, so callers
// have a single case to handle: a miss.
std::expected<std::vector<std::uint8_t>, ErroreCacheLeggi> cache_leggi(
    std::string_view chiave, const std::optional<CartellaCache>& cartella) {
  const auto nome = nome_in_cache(chiave);
  if (!nome || !cartella) return std::unexpected(ErroreCacheLeggi::assente);
  const std::filesystem::path file = cartella->percorso() / *nome;
  auto dati = leggi_file(file, VALORE_MAX_BYTE);
  if (!dati) return std::unexpected(ErroreCacheLeggi::assente);
  (void)sistema::aggiorna_orario(file);  // a stale clock only makes the entry older
  return std::move(*dati);
}

// Finds the entry without reading it and leaves its time alone; unless cache_usata is called for
// it afterwards, pruning does not count this as a use.
std::expected<VoceCache, ErroreCacheLeggi> cache_trova(std::string_view chiave,
                                                       const std::optional<CartellaCache>& cartella) {
  const auto nome = nome_in_cache(chiave);
  if (!nome || !cartella) return std::unexpected(ErroreCacheLeggi::assente);
  const std::filesystem::path file = cartella->percorso() / *nome;
  const auto byte = sistema::dimensione_leggibile(file, VALORE_MAX_BYTE);
  if (!byte) return std::unexpected(ErroreCacheLeggi::assente);
  return VoceCache{file, *byte};
}

void cache_usata(const std::filesystem::path& voce) noexcept {
  (void)sistema::aggiorna_orario(voce);  // a stale clock only makes the entry older
}

std::expected<void, ErroreCacheScrivi> cache_scrivi(
    const std::optional<std::string_view>& intestazione_chiave,
    const std::optional<std::span<const std::uint8_t>>& corpo,
    const std::optional<CartellaCache>& cartella) {
  // A missing body becomes a missing size, which cache_prepara rejects; `*corpo` below is
  // therefore reached only when there is one.
  auto voce = cache_prepara(
      intestazione_chiave, corpo ? std::optional<std::uint64_t>(corpo->size()) : std::nullopt, cartella);
  if (!voce) return std::unexpected(voce.error());
  // A failed write does not return here: cache_completa has to run in both cases, because it is
  // what closes and deletes the temporary file.
  const bool scritto = voce->temporaneo.file.scrivi_tutto_a(*corpo, 0).has_value();
  return cache_completa(voce->voce, voce->temporaneo.percorso, voce->temporaneo.file, scritto, cartella);
}

// The order of the checks decides which error is reported: an invalid key with an oversized body
// gives chiave_non_valida, not troppo_grande. Only the size is needed, so this can run before any
// byte arrives.
std::expected<std::string, ErroreCacheScrivi> cache_controlla(
    const std::optional<std::string_view>& intestazione_chiave, const std::optional<std::uint64_t>& byte) {
  if (!intestazione_chiave || !intestazione_utilizzabile(*intestazione_chiave)) {
    return std::unexpected(ErroreCacheScrivi::chiave_mancante);
  }
  if (!byte) return std::unexpected(ErroreCacheScrivi::corpo_non_binario);
  auto nome = nome_in_cache(*intestazione_chiave);
  if (!nome) return std::unexpected(ErroreCacheScrivi::chiave_non_valida);
  if (*byte > VALORE_MAX_BYTE) return std::unexpected(ErroreCacheScrivi::troppo_grande);
  return std::move(*nome);
}

std::expected<VocePreparata, ErroreCacheScrivi> cache_prepara(
    const std::optional<std::string_view>& intestazione_chiave, const std::optional<std::uint64_t>& byte,
    const std::optional<CartellaCache>& cartella) {
  // Checked before the disk is touched: a rejected request creates neither the folder nor a
  // temporary file.
  const auto nome = cache_controlla(intestazione_chiave, byte);
  if (!nome) return std::unexpected(nome.error());
  if (!cartella) return std::unexpected(ErroreCacheScrivi::cartella_non_disponibile);
  std::error_code errore;
  std::filesystem::create_directories(cartella->percorso(), errore);
  // Only the error code counts: create_directories also returns false when the folder already
  // exists.
  if (errore) return std::unexpected(ErroreCacheScrivi::cartella_non_disponibile);
  auto voce = cartella->percorso() / *nome;
  auto temporaneo = crea_temporaneo(voce);
  if (!temporaneo) return std::unexpected(ErroreCacheScrivi::scrittura_non_riuscita);
  return VocePreparata{std::move(voce), std::move(*temporaneo)};
}

std::expected<void, ErroreCacheScrivi> cache_completa(const std::filesystem::path& voce,
                                                      const std::filesystem::path& temporaneo,
                                                      sistema::FileAperto& file, bool riempito,
                                                      const std::optional<CartellaCache>& cartella) {
  // Pruning starts only after the rename, so the pass can count the new entry; a failed write
  // starts none.
  if (!completa_temporaneo(voce, temporaneo, file, riempito))
    return std::unexpected(ErroreCacheScrivi::scrittura_non_riuscita);
  avvia_manutenzione(cartella);
  return {};
}

// Two rules choose what goes: first the age, then the total size of what is left, newest first.
// Nothing is deleted until both have been applied.
void pota_cache(const std::filesystem::path& cartella, std::uint64_t limite_byte,
                std::uint32_t limite_giorni) noexcept {
  try {
    auto elenco = sistema::elenca_file(cartella);
    if (!elenco) return;
    const sistema::Orario soglia = soglia_eta(sistema::adesso(), limite_giorni);

    // Both lists point into `elenco`, which must stay unchanged until the deletions are done.
    std::vector<const sistema::FileElencato*> da_eliminare;
    std::vector<const sistema::FileElencato*> rimasti;
    rimasti.reserve(elenco->size());
    for (const auto& file : *elenco) {
      (file.orario < soglia ? da_eliminare : rimasti).push_back(&file);
    }
    std::ranges::stable_sort(rimasti, [](const auto* a, const auto* b) {
      return a->orario > b->orario;
    });
    // The running total also counts files already marked for deletion. With a limit of 100 and
    // sizes 60, 30, 20, 5 from newest to oldest it goes 60, 90, 110, 115: the last two are
    // deleted, although the 5 alone would still have fitted.
    std::uint64_t totale = 0;
    for (const auto* file : rimasti) {
      // Saturates instead of wrapping: a sum that wrapped to a small number would fall below the
      // limit again and spare the oldest files.
      totale = file->byte > std::numeric_limits<std::uint64_t>::max() - totale
                   ? std::numeric_limits<std::uint64_t>::max()
                   : totale + file->byte;
      if (totale > limite_byte) da_eliminare.push_back(file);
    }
    for (const auto* file : da_eliminare) sistema::elimina_file(cartella / file->nome);
  } catch (...) {
    // Out of memory while listing: this pass ends; a later one tries again.
  }
}

void svuota_cache(const std::optional<CartellaCache>& cartella) noexcept {
  // With a size limit of 0, the first non-empty file and all those after it exceed the total. The
  // age limit of 0 puts the threshold at the present moment, so empty files with an earlier time
  // go too.
  if (cartella) pota_cache(cartella->percorso(), 0, 0);
}

void avvia_manutenzione(const std::optional<CartellaCache>& cartella) noexcept {
  if (!cartella) return;
  try {
    // The thread may outlive the caller's `cartella`, so it holds its own copy of the path. Nobody
    // waits for the pass or learns its result.
    std::thread([percorso = cartella->percorso()] {
      pota_cache(percorso, CACHE_MAX_BYTE, CACHE_MAX_GIORNI);
    }).detach();
  } catch (...) {
    // No thread could be started (or no memory for the path): skip this pass.
  }
}

}  // namespace tarno::files
