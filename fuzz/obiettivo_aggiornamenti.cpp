// Fuzz target of the updater's readers (libFuzzer interface; built by fuzz/esegui.sh): the minisign
// public key, the minisign signature file and the release manifest, all three on every input.
//
// Besides not crashing: a signature that reads must verify against no data without trouble and
// never with a key it was not made by; a manifest's version must print and read back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tarno/updates/firma.hpp"
#include "tarno/updates/manifesto.hpp"
#include "tarno/updates/versione.hpp"

namespace {

namespace ag = tarno::updates;

[[noreturn]] void guasto(const char* cosa, std::string_view dettaglio) {
  std::fprintf(stderr, "%s: %.*s\n", cosa, static_cast<int>(dettaglio.size()), dettaglio.data());
  std::abort();
}

void versione_stabile(const ag::Versione& v) {
  const auto testo = v.testo();
  const auto di_nuovo = ag::leggi_versione(testo);
  if (!di_nuovo || *di_nuovo != v) guasto("version does not read back", testo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
  const std::string_view tutto(reinterpret_cast<const char*>(dati), dimensione);

  const auto chiave = ag::leggi_chiave(tutto);
  if (const auto firma = ag::leggi_firma(tutto)) {
    // A key of all zero bytes with the signature's own id signed nothing.
    ag::ChiavePubblica nulla;
    nulla.id = firma->id;
    if (ag::verifica(nulla, *firma, {})) guasto("verified with a null key", tutto);
    if (chiave) (void)ag::verifica(*chiave, *firma, {dati, dimensione});
  }
  if (const auto v = ag::leggi_versione(tutto)) versione_stabile(*v);
  if (const auto m = ag::leggi_manifesto(tutto, ag::PIATTAFORMA_LINUX)) {
    versione_stabile(m->versione);
    if (m->pacchetto) (void)ag::leggi_firma(m->pacchetto->firma);
  }
  return 0;
}
