// Saving a converted model, on POSIX: the write that replaces the chosen file only when the new
// content is complete, with its permission bits, links, and a user whom they stop.
#include "tarno/files/salvataggio.hpp"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "aiuti/aiuti.hpp"

namespace tarno::files {
namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::leggi_file;
using prova::scrivi_file;

std::vector<std::uint8_t> byte_di(std::string_view s) { return {s.begin(), s.end()}; }

// ---- the write ----

std::vector<std::string> nomi(const fs::path& cartella) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(cartella)) n.push_back(e.path().filename().string());
  std::ranges::sort(n);
  return n;
}

unsigned permessi(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("stat " + p.string());
  return st.st_mode & 07777;
}

std::expected<void, std::error_code> salva(const fs::path& p, std::string_view contenuto) {
  const auto byte = byte_di(contenuto);
  return salva_sostituendo(p, riempi_con(byte));
}

TEST(SalvaSostituendo, NewFileHasTheBytesAndTheUsualPermissionsAndNoSiblingIsLeft) {
  CartellaProva dir;
  const mode_t maschera = ::umask(022);
  const std::string binario("solid\0\xff\n", 8);
  ASSERT_TRUE(salva(dir / "nuovo.stl", binario));
  ::umask(maschera);
  EXPECT_EQ(leggi_file(dir / "nuovo.stl"), binario);
  EXPECT_EQ(permessi(dir / "nuovo.stl"), 0644u);
  EXPECT_EQ(nomi(dir.percorso()), std::vector<std::string>{"nuovo.stl"});
}

TEST(SalvaSostituendo, ReplacingKeepsThePermissionBitsAndIsARename) {
  CartellaProva dir;
  for (unsigned modo : {0600u, 0640u, 0755u}) {
    SCOPED_TRACE(modo);
    const auto p = dir / "staffa.stl";
    scrivi_file(p, "contenuto vecchio e più lungo del nuovo");
    ASSERT_EQ(::chmod(p.c_str(), modo), 0);
    struct stat prima {};
    ::stat(p.c_str(), &prima);
    ASSERT_TRUE(salva(p, "nuovo"));
    EXPECT_EQ(leggi_file(p), "nuovo");
    EXPECT_EQ(permessi(p), modo);
    struct stat dopo {};
    ::stat(p.c_str(), &dopo);
    // A new file took the name: a reader holding the old one never saw it half written.
    EXPECT_NE(prima.st_ino, dopo.st_ino);
    EXPECT_EQ(nomi(dir.percorso()), std::vector<std::string>{"staffa.stl"});
  }
}

TEST(SalvaSostituendo, TheFillStepWritesAHiddenSiblingThroughItsDescriptor) {
  CartellaProva dir;
  scrivi_file(dir / "staffa.stl", "vecchio");
  std::vector<fs::path> visti;
  const auto esito = salva_sostituendo(dir / "staffa.stl", [&](const FileInScrittura& f) -> std::expected<void, std::error_code> {
    visti.push_back(f.percorso);
    struct stat per_nome {}, per_descrittore {};
    if (::stat(f.percorso.c_str(), &per_nome) != 0 || ::fstat(f.descrittore, &per_descrittore) != 0 ||
        per_nome.st_ino != per_descrittore.st_ino)
      return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    if (::write(f.descrittore, "dal descrittore", 15) != 15) return std::unexpected(std::error_code(errno, std::system_category()));
    return {};
  });
  ASSERT_TRUE(esito) << esito.error().message();
  ASSERT_EQ(visti.size(), 1u);
  EXPECT_EQ(visti[0].parent_path(), dir.percorso());
  EXPECT_TRUE(visti[0].filename().string().starts_with(".staffa.stl."));
  EXPECT_EQ(leggi_file(dir / "staffa.stl"), "dal descrittore");
  EXPECT_FALSE(fs::exists(visti[0]));
}

TEST(SalvaSostituendo, AFailedFillLeavesTheOldFileWholeAndNoSibling) {
  CartellaProva dir;
  const auto p = dir / "staffa.stl";
  scrivi_file(p, "il lavoro di ieri");
  const auto esito = salva_sostituendo(p, [](const FileInScrittura& f) -> std::expected<void, std::error_code> {
    (void)::write(f.descrittore, "mez", 3);  // part of it reached the disk, then the disk was full
    return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
  });
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error(), std::errc::no_space_on_device);
  EXPECT_EQ(leggi_file(p), "il lavoro di ieri");
  EXPECT_EQ(nomi(dir.percorso()), std::vector<std::string>{"staffa.stl"});
}

TEST(SalvaSostituendo, ALinkStaysALinkAndItsTargetGetsTheContent) {
  CartellaProva dir;
  fs::create_directory(dir / "vero");
  scrivi_file(dir / "vero" / "staffa.stl", "vecchio");
  fs::create_symlink("vero/staffa.stl", dir / "collegamento.stl");
  ASSERT_TRUE(salva(dir / "collegamento.stl", "nuovo"));
  EXPECT_TRUE(fs::is_symlink(dir / "collegamento.stl"));
  EXPECT_EQ(leggi_file(dir / "vero" / "staffa.stl"), "nuovo");
  EXPECT_EQ(nomi(dir / "vero"), std::vector<std::string>{"staffa.stl"});
}

TEST(SalvaSostituendo, AFolderIsNotReplaced) {
  CartellaProva dir;
  fs::create_directory(dir / "cartella.stl");
  scrivi_file(dir / "cartella.stl" / "dentro", "x");
  EXPECT_FALSE(salva(dir / "cartella.stl", "nuovo"));
  EXPECT_EQ(leggi_file(dir / "cartella.stl" / "dentro"), "x");
  EXPECT_EQ(nomi(dir.percorso()), std::vector<std::string>{"cartella.stl"});
}

// Runs `prova` in a child process as an ordinary user (the tests may run as root, whom permission
// bits do not stop), and returns its exit status: 0 when `prova` answered true.
int come_utente_comune(const std::function<bool()>& prova) {
  const pid_t figlio = ::fork();
  if (figlio == 0) {
    constexpr uid_t NESSUNO = 65534;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(NESSUNO) != 0 || ::setuid(NESSUNO) != 0))
      ::_exit(3);
    ::_exit(prova() ? 0 : 1);
  }
  int stato = 0;
  ::waitpid(figlio, &stato, 0);
  return WIFEXITED(stato) ? WEXITSTATUS(stato) : 2;
}

// A folder the ordinary user owns (or the test's own user when it is not root).
fs::path cartella_comune(const CartellaProva& dir) {
  ::chmod(dir.percorso().c_str(), 0755);
  const auto c = dir / "utente";
  fs::create_directory(c);
  if (::geteuid() == 0 && ::chown(c.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
  return c;
}

void di_utente(const fs::path& p) {
  if (::geteuid() == 0 && ::chown(p.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
}

TEST(SalvaSostituendo, AReadOnlyFileIsRefusedEvenThoughItsFolderIsWritable) {
  CartellaProva dir;
  const auto c = cartella_comune(dir);
  const auto p = c / "protetto.stl";
  scrivi_file(p, "da non toccare");
  di_utente(p);
  ::chmod(p.c_str(), 0444);
  EXPECT_EQ(come_utente_comune([&] { return !salva(p, "nuovo") && leggi_file(p) == "da non toccare"; }), 0);
  EXPECT_EQ(nomi(c), std::vector<std::string>{"protetto.stl"});
}

TEST(SalvaSostituendo, AFolderWithoutWritePermission) {
  CartellaProva dir;
  const auto c = cartella_comune(dir);
  const auto p = c / "scrivibile.stl";
  scrivi_file(p, "vecchio contenuto");
  di_utente(p);
  ::chmod(p.c_str(), 0640);
  ::chmod(c.c_str(), 0555);
  // A new file cannot be made there; a writable file there is written in place, and only once
  // the new content is whole: a fill that fails, or a glb without its magic, leaves it as it was.
  EXPECT_EQ(come_utente_comune([&] {
              auto preparato = prepara_salvataggio(p);
              if (!preparato || !preparato->salvataggio.sul_posto || leggi_file(p) != "vecchio contenuto") return false;
              const bool fallito = !completa_salvataggio(preparato->salvataggio, preparato->file, false, "stl");
              auto glb = prepara_salvataggio(p);
              if (!glb) return false;
              const std::string falso = "non un glb..";
              if (::pwrite(glb->file.get(), falso.data(), falso.size(), 0) != 12) return false;
              const bool rifiutato = completa_salvataggio(glb->salvataggio, glb->file, true, "glb") ==
                                     std::unexpected(ErroreSalva::FileNonValido);
              return fallito && rifiutato && leggi_file(p) == "vecchio contenuto";
            }),
            0);
  EXPECT_EQ(come_utente_comune([&] { return !salva(c / "nuovo.stl", "x") && !fs::exists(c / "nuovo.stl"); }), 0);
  EXPECT_EQ(come_utente_comune([&] { return salva(p, "sul posto").has_value(); }), 0);
  EXPECT_EQ(leggi_file(p), "sul posto");
  EXPECT_EQ(permessi(p), 0640u);
  EXPECT_EQ(nomi(c), std::vector<std::string>{"scrivibile.stl"});
  ::chmod(c.c_str(), 0755);
}

}  // namespace
}  // namespace tarno::files

namespace tarno::files {
namespace {

// The save split around a write made by another process, through the open file it is handed.
TEST(SalvataggioPreparato, WrittenElsewhereThenRenamedOrCleanedUp) {
  CartellaProva dir;
  const auto p = dir / "staffa.glb";
  scrivi_file(p, "vecchio");
  ::chmod(p.c_str(), 0640);
  const std::string glb("glTF\x02\0\0\0\x0c\0\0\0", 12);
  struct Caso {
    const char* nome;
    std::string scritto;  // what the other process wrote; empty: it failed
    std::expected<void, ErroreSalva> atteso;
  };
  for (const auto& c : std::vector<Caso>{
           {"write failed", "", std::unexpected(ErroreSalva::ScritturaNonRiuscita)},
           {"not a glb after all", "gltf....1234", std::unexpected(ErroreSalva::FileNonValido)},
           {"written", glb, {}},
       }) {
    SCOPED_TRACE(c.nome);
    auto preparato = prepara_salvataggio(p);
    ASSERT_TRUE(preparato);
    const auto& s = preparato->salvataggio;
    EXPECT_FALSE(s.sul_posto);
    EXPECT_EQ(s.file.parent_path(), dir.percorso());
    EXPECT_EQ(permessi(s.file), 0640u);
    const int fd = preparato->file.get();
    if (!c.scritto.empty()) ASSERT_EQ(::pwrite(fd, c.scritto.data(), c.scritto.size(), 0), static_cast<ssize_t>(c.scritto.size()));
    EXPECT_EQ(completa_salvataggio(s, preparato->file, !c.scritto.empty(), "glb"), c.atteso);
    EXPECT_EQ(leggi_file(p), c.atteso ? glb : "vecchio");
    EXPECT_EQ(nomi(dir.percorso()), std::vector<std::string>{"staffa.glb"});
  }
  EXPECT_EQ(permessi(p), 0640u);
}

// A process watching the folder puts something else under the sibling's name while the save is
// under way (a hard link to another file, a FIFO): the bytes still go into the file the save
// created, never into what now bears the name, and nothing waits on a FIFO.
TEST(SalvataggioPreparato, TheSiblingIsFilledThroughTheFileItCreatedNotByItsName) {
  CartellaProva dir;
  const auto p = dir / "pezzo.stl";
  const auto altro = dir / "altro.stl";
  scrivi_file(p, "vecchio");
  scrivi_file(altro, "da non toccare");
  for (const std::string scambio : {"collegamento", "fifo"}) {
    SCOPED_TRACE(scambio);
    auto preparato = prepara_salvataggio(p);
    ASSERT_TRUE(preparato);
    const auto fratello = preparato->salvataggio.file;
    fs::remove(fratello);
    if (scambio == "collegamento") fs::create_hard_link(altro, fratello);
    else ASSERT_EQ(::mkfifo(fratello.c_str(), 0600), 0);
    const std::string nuovo = "nuovo contenuto";
    ASSERT_EQ(::pwrite(preparato->file.get(), nuovo.data(), nuovo.size(), 0),
              static_cast<ssize_t>(nuovo.size()));
    // The rename puts whatever bears the name in place; what it must never do is write the
    // page's bytes into another file.
    (void)completa_salvataggio(preparato->salvataggio, preparato->file, true, "stl");
    EXPECT_EQ(leggi_file(altro), "da non toccare");
    fs::remove(fratello);
    fs::remove(p);
    scrivi_file(p, "vecchio");
  }
}

TEST(ControllaSalvataggioAltrove, OnlyTheCountIsKnown) {
  EXPECT_EQ(controlla_salvataggio_altrove("GLB", 12), "glb");
  EXPECT_EQ(controlla_salvataggio_altrove("stl", 1), "stl");
  EXPECT_EQ(controlla_salvataggio_altrove("glb", 11), std::unexpected(ErroreSalva::FileNonValido));
  EXPECT_EQ(controlla_salvataggio_altrove("obj", 0), std::unexpected(ErroreSalva::FileNonValido));
  EXPECT_EQ(controlla_salvataggio_altrove("step", 5), std::unexpected(ErroreSalva::FormatoNonAmmesso));
  EXPECT_EQ(controlla_salvataggio_altrove(std::nullopt, 5), std::unexpected(ErroreSalva::FormatoNonAmmesso));
}

}  // namespace
}  // namespace tarno::files
