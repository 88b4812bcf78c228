// The per-user install: finding it from the executable's path, installing a version beside the
// running one and switching `corrente`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <string>
#include <vector>

#include "aiuti.hpp"
#include "tarno/updates/installazione.hpp"

namespace tarno::updates {
namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::file;

constexpr auto ID = "example.tarno.viewer.prova";

// Runs `passo` in a child process that stops at the entry and the exit of every system call it
// makes; at each stop, with the child frozen, `controlla` runs here. So `controlla` sees every
// state the child could leave behind if it were killed. True when `passo` returned true.
bool a_ogni_chiamata(const std::function<bool()>& passo, const std::function<void()>& controlla) {
  const pid_t figlio = ::fork();
  if (figlio == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::_exit(passo() ? 0 : 1);
  }
  int stato = 0;
  if (figlio < 0 || ::waitpid(figlio, &stato, 0) != figlio || !WIFSTOPPED(stato)) return false;
  ::ptrace(PTRACE_SETOPTIONS, figlio, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int segnale = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, figlio, nullptr, segnale);
    segnale = 0;
    if (::waitpid(figlio, &stato, 0) != figlio) return false;
    if (WIFEXITED(stato)) return WEXITSTATUS(stato) == 0;
    if (WIFSIGNALED(stato)) return false;
    if (WSTOPSIG(stato) == (SIGTRAP | 0x80)) controlla();
    else segnale = WSTOPSIG(stato);
  }
}

// <tmp>/dati/<ID>/versioni/1.1.0/bin/tarno-3d-viewer with corrente -> versioni/1.1.0 and the
// launcher <ID>/tarno-3d-viewer -> corrente/bin/tarno-3d-viewer.
class Installazioni : public ::testing::Test {
 protected:
  void SetUp() override {
    radice_ = tmp_ / "dati" / ID;
    fs::create_directories(radice_ / "versioni/1.1.0/bin");
    prova::scrivi_file(radice_ / "versioni/1.1.0/bin/tarno-3d-viewer", "vecchia");
    fs::create_directory_symlink("versioni/1.1.0", radice_ / "corrente");
    fs::create_symlink("corrente/bin/tarno-3d-viewer", radice_ / "tarno-3d-viewer");
  }
  // A whole version folder `nome` with its executable holding `contenuto`.
  void versione(const std::string& nome, const std::string& contenuto = "altra") {
    fs::create_directories(radice_ / "versioni" / nome / "bin");
    prova::scrivi_file(radice_ / "versioni" / nome / "bin/tarno-3d-viewer", contenuto);
    prova::scrivi_file(radice_ / "versioni" / nome / "LEGGIMI", nome);
  }
  // The version folders' names.
  std::vector<std::string> versioni() const {
    std::vector<std::string> nomi;
    for (const auto& e : fs::directory_iterator(radice_ / "versioni")) nomi.push_back(e.path().filename());
    std::sort(nomi.begin(), nomi.end());
    return nomi;
  }
  fs::path eseguibile() const { return radice_ / "versioni/1.1.0/bin/tarno-3d-viewer"; }
  Installazione installazione() const { return *trova_installazione(eseguibile(), ID); }
  fs::path archivio(const std::vector<prova::VoceProva>& voci) {
    prova::crea_archivio(tmp_ / "p.tar.gz", voci);
    return tmp_ / "p.tar.gz";
  }
  // What must not change when an install fails.
  void come_prima(const std::vector<std::string>& prima) {
    EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.1.0");
    EXPECT_EQ(prova::elenco(radice_), prima);
  }

  CartellaProva tmp_;
  fs::path radice_;
};

TEST_F(Installazioni, TrovataDalPercorsoDellEseguibile) {
  const auto i = trova_installazione(eseguibile(), ID);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->radice, radice_);
  EXPECT_EQ(i->versione_in_uso, "1.1.0");
  EXPECT_EQ(i->eseguibile_relativo, "bin/tarno-3d-viewer");
}

TEST_F(Installazioni, TrovataAncheQuandoLEseguibileInUsoESostituito) {
  // A repair install replaced the running executable's file: the system's name of it ends in
  // " (deleted)". The executable's place in a version comes from the layout (the launcher).
  const auto i = trova_installazione(radice_ / "versioni/1.1.0/bin/tarno-3d-viewer (deleted)", ID);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->radice, radice_);
  EXPECT_EQ(i->versione_in_uso, "1.1.0");
  EXPECT_EQ(i->eseguibile_relativo, "bin/tarno-3d-viewer");
}

TEST_F(Installazioni, LaShellInteraAvviataDalComandoDeveEssereAncheNellaNuova) {
  // The command (the launcher's target) started the whole shell from its private folder; the
  // system may have marked the running file as replaced.
  const fs::path intera = "lib/x86_64-linux-gnu/tarno-3d-viewer/tarno-3d-viewer";
  fs::create_directories(radice_ / "versioni/1.1.0" / intera.parent_path());
  prova::scrivi_file(radice_ / "versioni/1.1.0" / intera, "intera");
  for (const char* segno : {"", " (deleted)"}) {
    const auto i = trova_installazione(radice_ / "versioni/1.1.0" / (intera.string() + segno), ID);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->eseguibile_relativo, "bin/tarno-3d-viewer");
    EXPECT_EQ(i->in_uso_relativo, intera);
  }
  const auto inst = *trova_installazione(radice_ / "versioni/1.1.0" / intera, ID);
  const auto prima = prova::elenco(radice_);
  for (const auto& voci : std::vector<std::vector<prova::VoceProva>>{
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755)},
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755),
            file(prova::rilascio(intera.string()), "non eseguibile", 0644)},
       }) {
    const auto esito = installa_versione(inst, Versione{1, 2, 0}, archivio(voci));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().errore, ErroreInstallazione::SenzaEseguibile);
    come_prima(prima);
  }
  const auto esito = installa_versione(inst, Versione{1, 2, 0},
                                       archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755),
                                                 file(prova::rilascio(intera.string()), "intera nuova", 0755)}));
  ASSERT_TRUE(esito);
  EXPECT_EQ(esito->eseguibile, radice_ / "versioni/1.2.0/bin/tarno-3d-viewer");
  EXPECT_EQ(prova::leggi_file(radice_ / "corrente" / intera), "intera nuova");
}

TEST_F(Installazioni, AltroveNonEUnInstallazione) {
  EXPECT_FALSE(trova_installazione(tmp_ / "build/prova/shell/tarno-3d-viewer", ID));
  EXPECT_FALSE(trova_installazione("bin/tarno-3d-viewer", ID));
  EXPECT_FALSE(trova_installazione(eseguibile(), "altro.identificatore"));
  fs::create_directories(tmp_ / "copia" / ID / "versioni/1.1.0");  // no corrente link
  EXPECT_FALSE(trova_installazione(tmp_ / "copia" / ID / "versioni/1.1.0/tarno-3d-viewer", ID));
  fs::create_directories(tmp_ / "cartella" / ID / "versioni/1.1.0");
  fs::create_directories(tmp_ / "cartella" / ID / "corrente");  // a folder, not a link
  EXPECT_FALSE(trova_installazione(tmp_ / "cartella" / ID / "versioni/1.1.0/tarno-3d-viewer", ID));
}

TEST_F(Installazioni, NuovaVersioneAccantoECorrenteSpostato) {
  const auto esito = installa_versione(
      installazione(), Versione{1, 2, 0},
      archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755), file(prova::rilascio("share/x"), "y")}));
  ASSERT_TRUE(esito);
  EXPECT_EQ(esito->cartella, radice_ / "versioni/1.2.0");
  EXPECT_EQ(esito->eseguibile, radice_ / "versioni/1.2.0/bin/tarno-3d-viewer");
  EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.2.0");
  EXPECT_EQ(prova::leggi_file(radice_ / "corrente/bin/tarno-3d-viewer"), "nuova");
  EXPECT_EQ(prova::leggi_file(eseguibile()), "vecchia");  // the running version stays
  // Nothing else: no temporary folder or link left.
  EXPECT_EQ(prova::elenco(radice_),
            (std::vector<std::string>{"corrente", "tarno-3d-viewer", "versioni", "versioni/1.1.0", "versioni/1.1.0/bin",
                                      "versioni/1.1.0/bin/tarno-3d-viewer", "versioni/1.2.0",
                                      "versioni/1.2.0/bin", "versioni/1.2.0/bin/tarno-3d-viewer",
                                      "versioni/1.2.0/share", "versioni/1.2.0/share/x"}));
}

TEST_F(Installazioni, PacchettoRifiutatoLasciaTuttoComEra) {
  const auto prima = prova::elenco(radice_);
  for (const auto& voci : std::vector<std::vector<prova::VoceProva>>{
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755), file("../../fuori", "x")},
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755), file("/tmp/fuori", "x")},
           {file(prova::rilascio("bin/tarno-3d-viewer"), "non eseguibile", 0644)},
           {file(prova::rilascio("tarno-3d-viewer"), "altrove", 0755)},
           // Flat, without the release archive's folder.
           {file("bin/tarno-3d-viewer", "nuova", 0755)},
           // A second top-level folder.
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755), file("altra/x", "y")},
           // A link out of the version's folder, into the running one.
           {file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755),
            prova::simbolico(prova::rilascio("vecchia"), "../1.1.0/bin/tarno-3d-viewer")},
       }) {
    const auto esito = installa_versione(installazione(), Versione{1, 2, 0}, archivio(voci));
    ASSERT_FALSE(esito);
    come_prima(prima);
  }
  EXPECT_FALSE(fs::exists(tmp_ / "dati/fuori"));
  EXPECT_FALSE(fs::exists("/tmp/fuori"));
}

TEST_F(Installazioni, UnaCartellaRimastaDellaStessaVersioneVieneSostituita) {
  fs::create_directories(radice_ / "versioni/1.2.0");
  prova::scrivi_file(radice_ / "versioni/1.2.0/mezza", "da un'installazione interrotta");
  ASSERT_TRUE(installa_versione(installazione(), Versione{1, 2, 0},
                                archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755)})));
  EXPECT_FALSE(fs::exists(radice_ / "versioni/1.2.0/mezza"));
  EXPECT_EQ(prova::leggi_file(radice_ / "corrente/bin/tarno-3d-viewer"), "nuova");
}

TEST_F(Installazioni, ScambioFallitoRimetteLaCartellaDiPrima) {
  fs::create_directories(radice_ / "versioni/1.2.0");
  prova::scrivi_file(radice_ / "versioni/1.2.0/mezza", "x");
  // `corrente` turned into a folder between finding the install and switching: the rename fails.
  const auto inst = installazione();
  fs::remove(radice_ / "corrente");
  fs::create_directories(radice_ / "corrente/dentro");
  const auto prima = prova::elenco(radice_);
  EXPECT_FALSE(installa_versione(inst, Versione{1, 2, 0}, archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "n", 0755)})));
  EXPECT_EQ(prova::elenco(radice_), prima);
}

TEST_F(Installazioni, RestanoLaNuovaLaPrecedenteEQuellaInUso) {
  // After the switch the versions before the previous current one go; the running one, the
  // previous current one (kept for going back by hand) and anything that is not a version stay.
  struct Caso {
    std::vector<std::string> prima;  // version folders beside the running 1.1.0
    std::string corrente;            // the current version before the update
    std::vector<std::string> dopo;
  };
  for (const auto& c : {
           Caso{{"1.0.0", "1.0.5"}, "1.1.0", {"1.1.0", "1.2.0", "appunti"}},
           // `installa` of 1.1.5 run while 1.1.0 was open.
           Caso{{"1.0.0", "1.1.5"}, "1.1.5", {"1.1.0", "1.1.5", "1.2.0", "appunti"}},
           Caso{{}, "1.1.0", {"1.1.0", "1.2.0", "appunti"}},
       }) {
    fs::remove_all(radice_ / "versioni");
    fs::remove(radice_ / "corrente");
    versione("1.1.0", "vecchia");
    fs::create_directories(radice_ / "versioni/appunti");
    for (const auto& v : c.prima) versione(v);
    fs::create_directory_symlink("versioni/" + c.corrente, radice_ / "corrente");
    ASSERT_TRUE(installa_versione(installazione(), Versione{1, 2, 0},
                                  archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755)})));
    EXPECT_EQ(versioni(), c.dopo) << c.corrente;
    EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.2.0");
  }
}

TEST_F(Installazioni, UnaVersioneFallitaNonToglieNulla) {
  versione("1.0.0");
  versione("1.0.5");
  const auto prima = prova::elenco(radice_);
  EXPECT_FALSE(installa_versione(installazione(), Versione{1, 2, 0},
                                 archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "non eseguibile")})));
  come_prima(prima);
}

TEST_F(Installazioni, CorrenteSempreSuUnaVersioneIntera) {
  // At every instant of an install (every point a kill could stop it at) `corrente` leads to a
  // whole version: both its files are there. The same version may already be current, put there
  // by `installa` while the running version was open.
  for (const bool gia_corrente : {false, true}) {
    SCOPED_TRACE(gia_corrente);
    fs::remove_all(radice_ / "versioni/1.2.0");
    fs::remove(radice_ / "corrente");
    fs::create_directory_symlink("versioni/1.1.0", radice_ / "corrente");
    prova::scrivi_file(radice_ / "versioni/1.1.0/LEGGIMI", "1.1.0");
    if (gia_corrente) {
      versione("1.2.0", "installata a mano");
      fs::remove(radice_ / "corrente");
      fs::create_directory_symlink("versioni/1.2.0", radice_ / "corrente");
    }
    const auto pacchetto = archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "nuova", 0755),
                                     file(prova::rilascio("LEGGIMI"), "1.2.0")});
    const auto inst = installazione();
    int stati = 0, rotti = 0;
    const bool riuscita = a_ogni_chiamata(
        [&] { return installa_versione(inst, Versione{1, 2, 0}, pacchetto).has_value(); },
        [&] {
          ++stati;
          std::error_code ec;
          const auto c = radice_ / "corrente";
          if (!fs::is_regular_file(c / "bin/tarno-3d-viewer", ec) || !fs::is_regular_file(c / "LEGGIMI", ec))
            ++rotti;
        });
    ASSERT_TRUE(riuscita);
    EXPECT_GT(stati, 20);
    EXPECT_EQ(rotti, 0) << "of " << stati;
    EXPECT_EQ(fs::read_symlink(radice_ / "corrente"), "versioni/1.2.0");
    EXPECT_EQ(prova::leggi_file(radice_ / "corrente/bin/tarno-3d-viewer"), "nuova");
  }
}

TEST_F(Installazioni, MaiSopraLaVersioneInUso) {
  const auto prima = prova::elenco(radice_);
  EXPECT_FALSE(installa_versione(installazione(), Versione{1, 1, 0},
                                 archivio({file(prova::rilascio("bin/tarno-3d-viewer"), "n", 0755)})));
  come_prima(prima);
}

}  // namespace
}  // namespace tarno::updates
