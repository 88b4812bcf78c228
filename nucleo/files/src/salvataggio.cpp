#include "tarno/files/salvataggio.hpp"

#include <algorithm>
#include <cerrno>

#include "sistema.hpp"
#include "tarno/casuale/casuale.hpp"
#include "tarno/caratteri/ascii.hpp"
#include "tarno/sistema/percorsi.hpp"

namespace tarno::files {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::uint8_t, 4> MAGIA_GLB = {0x67, 0x6C, 0x54, 0x46};  // "glTF"
constexpr std::size_t INTESTAZIONE_GLB = 12;
constexpr int TENTATIVI_NOME = 16;

// ".staffa.stl.3f9c0a1e4b7d" (the first 12 digits of a one-time id), beside the target: hidden,
// and never the name of a model a watcher looks for.
fs::path nome_fratello(const fs::path& destinazione) {
  return destinazione.parent_path() /
         ("." + destinazione.filename().string() + "." + casuale::id_casuale().substr(0, 12));
}

bool magia_glb(std::span<const std::uint8_t> inizio) {
  return inizio.size() >= INTESTAZIONE_GLB && std::equal(MAGIA_GLB.begin(), MAGIA_GLB.end(), inizio.begin());
}

std::optional<std::string> formato_ammesso(std::optional<std::string_view> formato) {
  if (!formato) return std::nullopt;
  std::string minuscolo = caratteri::minuscolo(*formato);
  if (std::ranges::find(FORMATI_SALVA, minuscolo) == FORMATI_SALVA.end()) return std::nullopt;
  return minuscolo;
}

// Step 1 of a save: the target, with links followed, and what is there now.
struct Bersaglio {
  fs::path destinazione;
  sistema::Destinazione trovata;
};

std::expected<Bersaglio, std::error_code> bersaglio(const fs::path& scelto) {
  // A link stays a link: its target is what the user meant to replace.
  fs::path destinazione = scelto;
  std::error_code ec;
  if (fs::is_symlink(scelto, ec)) {
    auto reale = fs::canonical(scelto, ec);
    if (!ec) destinazione = std::move(reale);
  }
  const auto trovata = sistema::esamina_destinazione(destinazione);
  if (!trovata) return std::unexpected(trovata.error());
  if (trovata->esiste && !trovata->regolare)
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  // A rename would replace even a read-only file: the user's protection is kept.
  if (trovata->esiste && !trovata->scrivibile)
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  return Bersaglio{std::move(destinazione), *trovata};
}

// Creates the sibling of `b`, open for writing; in the closed-folder case, where only the target
// itself may be written, a file without a name instead (`sul_posto` set): the target is emptied
// and filled from it only once the new content is whole there.
struct Aperto {
  sistema::FileAperto file;
  fs::path percorso;  // the sibling; empty when sul_posto
  bool sul_posto = false;
};

std::expected<Aperto, std::error_code> apri_fratello(const Bersaglio& b) {
  const std::optional<std::uint32_t> permessi = b.trovata.esiste ? std::optional(b.trovata.permessi) : std::nullopt;
  for (int tentativo = 0; tentativo < TENTATIVI_NOME; ++tentativo) {
    fs::path fratello = nome_fratello(b.destinazione);
    auto file = sistema::crea_esclusivo(fratello, permessi);
    if (file) return Aperto{std::move(*file), std::move(fratello), false};
    const auto errore = file.error();
    if (errore == std::errc::file_exists) continue;
    const bool cartella_chiusa =
        errore == std::errc::permission_denied || errore == std::errc::operation_not_permitted;
    if (!cartella_chiusa || !b.trovata.esiste) return std::unexpected(errore);
    auto senza_nome = sistema::crea_senza_nome();
    if (!senza_nome) return std::unexpected(senza_nome.error());
    return Aperto{std::move(*senza_nome), fs::path(), true};
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// The end of every save, once the filler ended (`riempito`): the format's check on what was
// written (a glb's magic, when `formato` says glb), the flush, and the rename onto the target (or,
// in place, the target's content replaced from the unnamed file). On any failure the sibling goes
// and the target is as it was.
std::expected<void, ErroreSalva> finisci(const SalvataggioPreparato& p, sistema::FileAperto& file, bool riempito,
                                         std::optional<std::string_view> formato) {
  auto fallito = [&](ErroreSalva e) -> std::expected<void, ErroreSalva> {
    file.chiudi();
    if (!p.sul_posto) sistema::elimina_file(p.file);
    return std::unexpected(e);
  };
  if (!riempito || !file) return fallito(ErroreSalva::ScritturaNonRiuscita);
  if (formato == "glb") {
    std::array<std::uint8_t, INTESTAZIONE_GLB> inizio{};
    const auto letti = file.leggi_fino_a(inizio, 0);
    if (!letti) return fallito(ErroreSalva::ScritturaNonRiuscita);
    if (!magia_glb(std::span(inizio).first(*letti))) return fallito(ErroreSalva::FileNonValido);
  }
  if (p.sul_posto) {
    const auto sostituito = sistema::sostituisci_contenuto(p.destinazione, file);
    file.chiudi();
    if (!sostituito) return std::unexpected(ErroreSalva::ScritturaNonRiuscita);
    return {};
  }
  if (!file.sincronizza()) return fallito(ErroreSalva::ScritturaNonRiuscita);
  file.chiudi();
  if (!sistema::rinomina(p.file, p.destinazione)) return fallito(ErroreSalva::ScritturaNonRiuscita);
  sistema::sincronizza_cartella(p.destinazione.parent_path());
  return {};
}

}  // namespace

std::string_view testo_errore_salva(ErroreSalva e) {
  switch (e) {
    case ErroreSalva::FormatoNonAmmesso: return "formato non ammesso";
    case ErroreSalva::CorpoNonBinario: return "corpo non binario";
    case ErroreSalva::FileNonValido: return "file non valido";
    case ErroreSalva::ScritturaNonRiuscita: return "scrittura non riuscita";
  }
  return "scrittura non riuscita";
}

std::expected<std::string, ErroreSalva> controlla_salvataggio(std::optional<std::string_view> formato,
                                                              const std::vector<std::uint8_t>* corpo) {
  auto minuscolo = formato_ammesso(formato);
  if (!minuscolo) return std::unexpected(ErroreSalva::FormatoNonAmmesso);
  if (!corpo) return std::unexpected(ErroreSalva::CorpoNonBinario);
  if (corpo->empty()) return std::unexpected(ErroreSalva::FileNonValido);
  if (*minuscolo == "glb" && !magia_glb(*corpo)) return std::unexpected(ErroreSalva::FileNonValido);
  return *minuscolo;
}

std::expected<std::string, ErroreSalva> controlla_salvataggio_altrove(
    std::optional<std::string_view> formato, std::uint64_t byte, std::optional<std::span<const std::uint8_t>> inizio) {
  auto minuscolo = formato_ammesso(formato);
  if (!minuscolo) return std::unexpected(ErroreSalva::FormatoNonAmmesso);
  if (byte == 0 || (*minuscolo == "glb" && byte < INTESTAZIONE_GLB)) return std::unexpected(ErroreSalva::FileNonValido);
  if (*minuscolo == "glb" && inizio && !magia_glb(*inizio)) return std::unexpected(ErroreSalva::FileNonValido);
  return *minuscolo;
}

ProposteSalvataggio proposte_salvataggio(std::string_view formato,
                                         const std::optional<fs::path>& percorso_corrente) {
  ProposteSalvataggio p;
  p.estensione = std::string(formato);
  p.nome_filtro = caratteri::maiuscolo(p.estensione);
  std::string radice = "modello";
  if (percorso_corrente) {
    if (percorso_corrente->has_parent_path()) p.cartella = percorso_corrente->parent_path();
    const auto stem = tarno::sistema::utf8_esatto(percorso_corrente->stem());
    if (stem && !stem->empty()) radice = *stem;
  }
  p.nome_file = radice + "." + p.estensione;
  return p;
}

Riempimento riempi_con(std::span<const std::uint8_t> byte) {
  return [byte](const FileInScrittura& file) { return tarno::sistema::scrivi_tutto_a(file.descrittore, byte, 0); };
}

std::expected<void, std::error_code> salva_sostituendo(const fs::path& scelto, const Riempimento& riempi) {
  auto aperto = prepara_salvataggio(scelto);
  if (!aperto) return std::unexpected(aperto.error());
  auto riempito = riempi(FileInScrittura{aperto->salvataggio.file, aperto->file.get()});
  auto esito = finisci(aperto->salvataggio, aperto->file, riempito.has_value(), std::nullopt);
  if (!riempito) return riempito;
  if (!esito) return std::unexpected(std::make_error_code(std::errc::io_error));
  return {};
}

std::expected<SalvataggioAperto, std::error_code> prepara_salvataggio(const fs::path& scelto) {
  const auto b = bersaglio(scelto);
  if (!b) return std::unexpected(b.error());
  auto aperto = apri_fratello(*b);
  if (!aperto) return std::unexpected(aperto.error());
  return SalvataggioAperto{SalvataggioPreparato{b->destinazione, std::move(aperto->percorso), aperto->sul_posto},
                           std::move(aperto->file)};
}

std::expected<void, ErroreSalva> completa_salvataggio(const SalvataggioPreparato& p, sistema::FileAperto& file,
                                                      bool scritto, std::string_view formato) {
  return finisci(p, file, scritto, formato);
}

}  // namespace tarno::files
