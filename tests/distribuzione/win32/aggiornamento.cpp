// The Windows update's core over a real package, run under Wine by aggiornamento.sh in a prefix
// where the older version is installed:
//
//   prova_aggiornamento rifiuta|installa KEY DOWNLOADS PROGRAM PACKAGE SIGNATURE MODEL
//
// KEY is the update key's base64 line, DOWNLOADS the updater's downloads folder, PROGRAM the
// installed program, PACKAGE and SIGNATURE the newer version's installer and its minisign file,
// MODEL the open model the new version must start with.
//   rifiuta: a package with one byte changed, a signature for another version than the offered
//            one and a program outside the per-user install are each refused, and nothing is
//            left for a helper to run;
//   installa: the signed package is accepted and made ready; the helper is started as the
//            shell's restart starts it (then this process ends, and the helper installs).
// Prints what failed; exit status 0 when all held.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/processo.hpp"
#include "tarno/sistema/win32.hpp"
#include "tarno/updates/aggiornatore.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarno::updates;

int falliti = 0;

void verifica(bool condizione, const char* cosa) {
  if (condizione) return;
  std::printf("FAILED: %s\n", cosa);
  ++falliti;
}

std::string leggi(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The package as a download leaves it: a temporary file of the downloads folder.
FileTemporaneo scaricato(const fs::path& cartella, const std::string& contenuto) {
  auto f = FileTemporaneo::crea(cartella, PREFISSO_PACCHETTO);
  if (!f) {
    std::printf("FAILED: no temporary file in the downloads folder\n");
    std::exit(1);
  }
  std::ofstream(f->percorso(), std::ios::binary) << contenuto;
  return std::move(*f);
}

bool cartelle_installatore(const fs::path& cartella) {
  std::error_code ec;
  for (fs::directory_iterator i(cartella, ec), fine; !ec && i != fine; i.increment(ec))
    if (i->path().filename().wstring().starts_with(L"installatore-")) return true;
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 8) {
    std::printf("usage: prova_aggiornamento rifiuta|installa KEY DOWNLOADS PROGRAM PACKAGE SIGNATURE MODEL\n");
    return 2;
  }
  using tarno::sistema::stretto;
  const std::wstring modo = argv[1];
  const fs::path scarichi(argv[3]), programma(argv[4]), pacchetto(argv[5]), firma(argv[6]);
  ImpostazioniAggiornatore imp;
  imp.chiave = stretto(argv[2]);
  imp.versione = "1.1.0";
  imp.identificatore = "prova";
  imp.cartella_scarichi = scarichi;
  imp.eseguibile = programma;
  imp.titolo = "Tarno 3D Viewer";
  imp.testo_fallito = "aggiornamento non riuscito";
  const auto aggiornatore = Aggiornatore::crea(imp);
  if (!aggiornatore) {
    std::printf("FAILED: updater not made: %s\n", aggiornatore.error().dettaglio.c_str());
    return 1;
  }
  const std::string msi = leggi(pacchetto), testo_firma = leggi(firma);
  verifica(msi.size() > 4096 && !testo_firma.empty(), "the package and its signature are read");
  const Offerta offerta{*leggi_versione("1.2.0"), Pacchetto{"https://localhost/pacchetto.msi", testo_firma}};

  if (modo == L"rifiuta") {
    std::string alterato = msi;
    alterato[alterato.size() / 2] = static_cast<char>(alterato[alterato.size() / 2] ^ 0x01);
    const auto a = aggiornatore->installa_file(offerta, scaricato(scarichi, alterato));
    verifica(!a && a.error().tipo == Guasto::Tipo::Firma, "a package with one byte changed is refused");

    const Offerta altra{*leggi_versione("1.3.0"), offerta.pacchetto};
    const auto b = aggiornatore->installa_file(altra, scaricato(scarichi, msi));
    verifica(!b && b.error().tipo == Guasto::Tipo::Firma, "a signature for another version is refused");

    auto fuori = imp;
    fuori.eseguibile = fs::path(argv[0]);
    const auto c = Aggiornatore::crea(fuori)->installa_file(offerta, scaricato(scarichi, msi));
    verifica(!c && c.error().tipo == Guasto::Tipo::NonInstallato,
             "a program outside the per-user install takes no update");
    verifica(!cartelle_installatore(scarichi), "nothing is left for a helper after a refusal");
  } else {
    const auto i = aggiornatore->installa_file(offerta, scaricato(scarichi, msi));
    if (!i) {
      std::printf("FAILED: the signed package is refused: %s\n", i.error().dettaglio.c_str());
      return 1;
    }
    verifica(fs::is_regular_file(i->eseguibile), "the helper's copy is ready");
    verifica(fs::is_regular_file(i->eseguibile.parent_path() / L"pacchetto.msi"), "the package is kept for the helper");
    verifica(tarno::sistema::stesso_nome(i->cartella.parent_path().filename(), L"Programs"),
             "the install folder is the installed program's");
    // As the shell's restart: the helper's arguments, then the open model's; this process ends.
    auto argomenti = i->argomenti;
    argomenti.push_back(stretto(argv[7]));
    const auto avvio = tarno::sistema::avvia_processo(i->eseguibile, argomenti);
    verifica(avvio.has_value(), "the helper starts");
  }
  if (falliti == 0) std::printf("ok\n");
  return falliti == 0 ? 0 : 1;
}
