// Saving a converted model: the checks in their order, the dialog's proposals, and the write that
// replaces the chosen file only when the new content is complete.
#include "tarno/files/salvataggio.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "aiuti/aiuti.hpp"
#include "tarno/sistema/percorsi.hpp"

namespace tarno::files {
namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::leggi_file;
using prova::scrivi_file;

std::vector<std::uint8_t> byte_di(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ControllaSalvataggio, ErrorsInTheOrderOfTheChecks) {
  const auto uno = byte_di("x");
  const auto vuoto = byte_di("");
  const auto glb = byte_di(std::string("glTF\x02\0\0\0\x0c\0\0\0", 12));
  const auto glb_corto = byte_di("glTF\x02\0\0\0\x0c\0\0");
  const auto glb_minuscolo = byte_di(std::string("gltf\x02\0\0\0\x14\0\0\0........", 20));
  struct Caso {
    std::optional<std::string_view> formato;
    const std::vector<std::uint8_t>* corpo;
    std::expected<std::string, ErroreSalva> atteso;
  };
  const auto errore = [](ErroreSalva e) { return std::unexpected(e); };
  for (const auto& [formato, corpo, atteso] : std::vector<Caso>{
           // The format first: absent (or not visible ASCII), unknown, empty, not exact.
           {std::nullopt, nullptr, errore(ErroreSalva::FormatoNonAmmesso)},
           {"step", nullptr, errore(ErroreSalva::FormatoNonAmmesso)},
           {"", &uno, errore(ErroreSalva::FormatoNonAmmesso)},
           {"stl ", &uno, errore(ErroreSalva::FormatoNonAmmesso)},
           {"gl\xC3\x9F", &uno, errore(ErroreSalva::FormatoNonAmmesso)},
           // Then a body that is not raw bytes, whatever else is wrong.
           {"STL", nullptr, errore(ErroreSalva::CorpoNonBinario)},
           {"glb", nullptr, errore(ErroreSalva::CorpoNonBinario)},
           // Then the content: empty for any format, a glb without its header's magic.
           {"stl", &vuoto, errore(ErroreSalva::FileNonValido)},
           {"3mf", &vuoto, errore(ErroreSalva::FileNonValido)},
           {"glb", &glb_corto, errore(ErroreSalva::FileNonValido)},
           {"glb", &glb_minuscolo, errore(ErroreSalva::FileNonValido)},
           // Accepted, lower-cased; only glb content is examined.
           {"STL", &uno, "stl"},
           {"oBj", &uno, "obj"},
           {"ply", &uno, "ply"},
           {"3MF", &uno, "3mf"},
           {"Glb", &glb, "glb"},
       }) {
    SCOPED_TRACE(formato ? std::string(*formato) : "(assente)");
    EXPECT_EQ(controlla_salvataggio(formato, corpo), atteso);
  }
  EXPECT_EQ(testo_errore_salva(ErroreSalva::FormatoNonAmmesso), "formato non ammesso");
  EXPECT_EQ(testo_errore_salva(ErroreSalva::CorpoNonBinario), "corpo non binario");
  EXPECT_EQ(testo_errore_salva(ErroreSalva::FileNonValido), "file non valido");
  EXPECT_EQ(testo_errore_salva(ErroreSalva::ScritturaNonRiuscita), "scrittura non riuscita");
}

TEST(ProposteSalvataggio, FolderAndStemOfTheCurrentModelElseModello) {
  struct Caso {
    std::optional<fs::path> corrente;
    std::string_view formato;
    std::optional<fs::path> cartella;
    std::string nome;
    std::string filtro;
  };
  for (const auto& c : std::vector<Caso>{
           {"/home/u/Progetti/staffa.step", "stl", "/home/u/Progetti", "staffa.stl", "STL"},
           {std::nullopt, "3mf", std::nullopt, "modello.3mf", "3MF"},
           {"/p/staffa.finale.step", "glb", "/p", "staffa.finale.glb", "GLB"},
           {"/p/senza estensione", "ply", "/p", "senza estensione.ply", "PLY"},
           {"/p/.nascosto", "obj", "/p", ".nascosto.obj", "OBJ"},
           {sistema::percorso_da_utf8("/p/città.stl"), "obj", "/p", "città.obj", "OBJ"},
           {prova::percorso_non_unicode("/p/nome", ".stl"), "stl", "/p", "modello.stl", "STL"},  // not valid text
       }) {
    SCOPED_TRACE(c.corrente ? sistema::utf8_da_percorso(*c.corrente) : "(nessuno)");
    const auto p = proposte_salvataggio(c.formato, c.corrente);
    EXPECT_EQ(p.cartella, c.cartella);
    EXPECT_EQ(p.nome_file, c.nome);
    EXPECT_EQ(p.nome_filtro, c.filtro);
    EXPECT_EQ(p.estensione, std::string(c.formato));
  }
}

}  // namespace
}  // namespace tarno::files
