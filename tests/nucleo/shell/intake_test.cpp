// The pending-file intake against real files: accepting launch arguments, queueing, one-time
// tokens, reading the content and the hooks it calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "finti.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/shell/intake.hpp"

namespace tarno::shell {
namespace {

namespace fs = std::filesystem;
using prova::CartellaProva;
using prova::scrivi_file;
using Errore = Intake::ErroreContenuto;

// --- file_da_argomenti, azione_da_argomenti -------------------------------------------------

class FileDaArgomenti : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so files a test adds do not reach the next
  // one. The names sit around the acceptance rules: a good extension on a folder, an extension
  // with no stem, a doubled extension, a name that starts like a switch.
  void SetUp() override {
    scrivi_file(d / "a.stl", "solid a");
    scrivi_file(d / "MODEL.STEP", "step");
    scrivi_file(d / "x.stp.bak", "bak");
    scrivi_file(d / ".stl", "solo punto");
    scrivi_file(d / "spazio a.stl", "spazio");
    scrivi_file(d / "-x.stl", "trattino");
    scrivi_file(d / "senza", "niente");
    scrivi_file(d / "punto.", "niente");
    scrivi_file(d / "m.stlx", "niente");
    scrivi_file(d / sistema::percorso_da_utf8("modèllo.obj"), "obj");
    fs::create_directory(d / "x.stl");
    fs::create_directory(d / "sub");
    // Links need a privilege on Windows: the cases of links count only where they were made.
    std::error_code e;
    // The overloads taking an error_code report a refusal through it instead of throwing, so the
    // other cases still run where links cannot be made. The targets are relative and resolve
    // against the folder holding the link; manca.stl is not created, which leaves rotto.stl
    // dangling.
    fs::create_symlink("a.stl", d / "collegamento.stl", e);
    fs::create_symlink("manca.stl", d / "rotto.stl", e);
    fs::create_symlink("x.stl", d / "a-cartella.stl", e);
    collegamenti = !e;
  }
  // Leaving out cartella means there is no working folder, so a test using that form has to pass
  // absolute paths or file URLs to get anything back.
  std::vector<fs::path> da(std::vector<std::string> argomenti, std::optional<fs::path> cartella = std::nullopt) {
    return file_da_argomenti(argomenti, cartella);
  }
  CartellaProva d;
  bool collegamenti = false;
};

// Each row goes through file_da_argomenti alone, with the test folder as working folder, so a
// result cannot come from a neighbouring argument. An empty atteso means the argument must yield
// no path at all.
TEST_F(FileDaArgomenti, AccettatiERifiutatiUnoPerUno) {
  const std::string D = sistema::utf8_da_percorso(d.percorso());
  // The folder as a file URL's path: "/tmp/x" on Linux, "/C:/users/x" on Windows.
  std::string U = D;
  std::ranges::replace(U, '\\', '/');
  if (!U.starts_with('/')) U.insert(0, "/");
  struct Caso {
    std::string argomento;
    std::optional<std::string> atteso;  // the accepted path, exactly
  };
  // Among the URL rows, %20 becomes a space, the scheme matches in either case, and localhost
  // counts as no host. An encoded slash is refused although sub/../a.stl, written plainly, is
  // accepted. Expected paths built from D keep the spelling of the argument, including the ".."
  // part.
  const std::vector<Caso> casi = {
      {D + "/a.stl", D + "/a.stl"},
      {D + "/MODEL.STEP", D + "/MODEL.STEP"},
      {D + "/modèllo.obj", D + "/modèllo.obj"},
      {D + "/x.stp.bak", std::nullopt},
      {D + "/.stl", std::nullopt},
      {D + "/x.stl", std::nullopt},  // a folder
      {D + "/y.stl", std::nullopt},  // missing
      {D + "/senza", std::nullopt},
      {D + "/punto.", std::nullopt},
      {D + "/m.stlx", std::nullopt},
      {D + "/collegamento.stl", D + "/collegamento.stl"},  // a link to a model, kept as given
      {D + "/rotto.stl", std::nullopt},
      {D + "/a-cartella.stl", std::nullopt},
      {D + "/sub/../a.stl", D + "/sub/../a.stl"},  // not canonicalised
      {"--quota", std::nullopt},
      {"-x.stl", std::nullopt},  // a switch, even though the file exists in the folder
      {"a.stl", D + "/a.stl"},   // relative: joined to the working folder
      {"file://" + U + "/spazio%20a.stl", D + "/spazio a.stl"},
      {"file://localhost" + U + "/a.stl", D + "/a.stl"},
      {"FILE://" + U + "/a.stl", D + "/a.stl"},
      {"file://altrohost" + U + "/a.stl", std::nullopt},  // Windows: a share that is not there
      {"file://" + U + "/sub%2F..%2Fa.stl", std::nullopt},
      {"file://" + U + "/y.stl", std::nullopt},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.argomento);
    // Only the row expecting an accepted link has to be skipped. The dangling link and the link to
    // a folder expect a refusal, which holds just as well when the link was never made and the
    // name is simply missing.
    if (!collegamenti && caso.argomento.find("collegamento") != std::string::npos) continue;
    auto accettati = da({caso.argomento}, d.percorso());
    if (caso.atteso) {
      ASSERT_EQ(accettati.size(), 1u);
      // Component by component: the separators of a file URL's path are the system's own.
      EXPECT_EQ(accettati[0], sistema::percorso_da_utf8(*caso.atteso));
    } else {
      // The streamed text is evaluated only when the expectation fails, and then the list has at
      // least one element, so indexing it here cannot read past an empty vector.
      EXPECT_TRUE(accettati.empty()) << accettati[0];
    }
  }
}

// The first eleven entries are the accepted extensions and the next five repeat some of them in
// other letter cases. The file must exist for each one, because a missing file is refused whatever
// its extension.
TEST_F(FileDaArgomenti, LeUndiciEstensioniInQualunqueMaiuscola) {
  for (std::string est : {"stl", "step", "stp", "igs", "iges", "3mf", "obj", "ply", "zip", "glb", "gltf",
                          "Stl", "STP", "IgEs", "3MF", "GLTF"}) {
    SCOPED_TRACE(est);
    const auto p = d / ("m." + est);
    scrivi_file(p, "x");
    auto accettati = da({p.string()});
    ASSERT_EQ(accettati.size(), 1u);
    EXPECT_EQ(accettati[0], p);
  }
  // The whole last extension has to match: "st" is too short, "stla" too long, and a trailing
  // space counts as a character. n.stl.gz is judged by .gz alone, and the accented letter is not
  // taken for a plain one.
  for (std::string est : {"st", "stla", "stl ", "tx", "gz", "stl.gz", "s\xc3\xa0l"}) {
    SCOPED_TRACE(est);
    const auto p = d / ("n." + est);
    scrivi_file(p, "x");
    EXPECT_TRUE(da({p.string()}).empty());
  }
}

TEST_F(FileDaArgomenti, NellOrdineDegliArgomenti) {
  scrivi_file(d / "b.ply", "b");
  // Five arguments give three paths: the switch and the missing y.stl drop out without disturbing
  // the order, and b.ply stays twice because duplicates are not merged.
  auto accettati = da({"b.ply", "--quota", (d / "y.stl").string(), (d / "a.stl").string(), "b.ply"}, d.percorso());
  EXPECT_EQ(accettati, (std::vector<fs::path>{d / "b.ply", d / "a.stl", d / "b.ply"}));
}

// A relative path is remembered and shown in its folder later, from anywhere: it is never kept
// relative. Without a working folder it names no file, even one in the process's own folder.
TEST_F(FileDaArgomenti, SenzaCartellaIlRelativoNonEntra) {
  // The working folder belongs to the whole process, so the destructor puts it back however the
  // body ends. It must be saved before the change below, which is why the member is initialised on
  // declaration.
  struct Ritorno {
    fs::path prima = fs::current_path();
    ~Ritorno() { fs::current_path(prima); }
  } ritorno;
  fs::current_path(d.percorso());
  EXPECT_TRUE(da({"a.stl", "y.stl"}).empty());
  // A working folder that is itself relative counts as none: joining "." would give a path that
  // still depends on where the process stands, even though a.stl does exist there now.
  EXPECT_TRUE(da({"a.stl"}, fs::path(".")).empty());
  EXPECT_EQ(da({"a.stl", "./sub/../a.stl"}, d.percorso()),
            (std::vector<fs::path>{d / "a.stl", d / "./sub/../a.stl"}));
}

// The switch counts in any position and with or without a file beside it, but only as the exact
// text. Other case, an added value, a single dash or a stray space all leave the action at Apri.
TEST(AzioneDaArgomenti, QuotaSoloConLInterruttoreEsatto) {
  struct Caso {
    std::vector<std::string> argomenti;
    Azione attesa;
  };
  for (const auto& caso : {
           Caso{{}, Azione::Apri},
           Caso{{"a.stl"}, Azione::Apri},
           Caso{{"--quota"}, Azione::Quota},
           Caso{{"a.stl", "--quota"}, Azione::Quota},
           Caso{{"--quota", "a.stl"}, Azione::Quota},
           Caso{{"--QUOTA"}, Azione::Apri},
           Caso{{"--quota=1"}, Azione::Apri},
           Caso{{"-quota"}, Azione::Apri},
           Caso{{" --quota"}, Azione::Apri},
           Caso{{"--quota "}, Azione::Apri},
           Caso{{"quota"}, Azione::Apri},
       }) {
    SCOPED_TRACE(::testing::PrintToString(caso.argomenti));
    EXPECT_EQ(azione_da_argomenti(caso.argomenti), caso.attesa);
  }
}

// --- the intake itself ------------------------------------------------------------------------

// Records what the intake asks of the rest of the shell.
struct Registro {
  int avanti = 0;
  std::vector<std::string> script;
  std::vector<fs::path> aperti;
  int smesso = 0;

  // The hooks capture this, so the Registro must neither move nor be destroyed while an Intake
  // still holds them.
  Collegamenti collegamenti() {
    Collegamenti c;
    c.porta_avanti = [this] { ++avanti; };
    c.valuta_script = [this](std::string s) { script.push_back(std::move(s)); };
    c.aperto = [this](const fs::path& p) { aperti.push_back(p); };
    c.smetti_di_sorvegliare = [this] { ++smesso; };
    return c;
  }
};

class IntakeProva : public ::testing::Test {
 protected:
  fs::path file(const std::string& nome, std::string_view contenuto) {
    scrivi_file(d / nome, contenuto);
    return d / nome;
  }
  // When the content was left on disk the marker text is returned, so a comparison in the caller
  // fails with a readable value instead of throwing from std::get.
  static std::string testo(const Contenuto& c) {
    const auto* byte = std::get_if<std::vector<std::uint8_t>>(&c);
    return byte ? prova::testo_di(*byte) : "(lasciato su disco)";
  }
  // A sparse file of `byte` bytes, queued and handed out: its record.
  nlohmann::ordered_json in_attesa_sparso(const fs::path& p, std::uintmax_t byte) {
    // The file is sparse so that sizes around a gigabyte need not be written out. The call takes
    // the record from the queue, and the token inside it is still unspent on return.
    prova::crea_file_sparso(p, byte);
    intake.consegna_file({p}, Azione::Apri);
    auto record = intake.file_in_attesa();
    EXPECT_EQ(record["byte"], byte);
    return record;
  }
  // For an object without the key the result is 0, which contenuto_file refuses as unknown. For a
  // null record the expectation fails first and value() then throws, which ends the test.
  std::uint64_t gettone(const nlohmann::ordered_json& record) {
    EXPECT_TRUE(record.is_object()) << record.dump();
    return record.value("gettone", std::uint64_t{0});
  }
  CartellaProva d;
  Stato stato;
  Registro registro;
  // Declared last on purpose: members are built in order and destroyed in reverse, so stato and
  // registro exist before the intake refers to them and outlive it.
  Intake intake{stato, registro.collegamenti()};
};

TEST_F(IntakeProva, RecordConLeChiaviInOrdine) {
  const auto a = file("a.stl", "solid");
  intake.consegna_file({a}, Azione::Apri);
  auto record = intake.file_in_attesa();
  // Comparing the dumped text also fixes the order of the keys, which comparing single fields
  // would miss. The size 5 is the length of "solid".
  EXPECT_EQ(record.dump(), R"({"gettone":1,"nome":"a.stl","byte":5,"azione":"apri"})");
  // The path never reaches the page.
  EXPECT_EQ(record.dump().find(d.percorso().string()), std::string::npos);
}

// Two files in one delivery cause one raise of the window and one notification, not one per file.
// The script tests each name before calling, so a page that has not defined the function yet
// raises no error.
TEST_F(IntakeProva, ConsegnaPortaAvantiEAnnunciaUnaVolta) {
  const auto a = file("a.stl", "a"), b = file("b.stl", "bb");
  intake.consegna_file({a, b}, Azione::Apri);
  EXPECT_EQ(registro.avanti, 1);
  EXPECT_EQ(registro.script, std::vector<std::string>{std::string(TESTO_NOTIFICA)});
  EXPECT_EQ(TESTO_NOTIFICA,
            "window.TarnoPonte && window.TarnoPonte.fileInArrivo && window.TarnoPonte.fileInArrivo()");

  // The newest file wins and the earlier one of the burst is never shown.
  auto record = intake.file_in_attesa();
  EXPECT_EQ(record["nome"], "b.stl");
  EXPECT_EQ(record["byte"], 2);
  EXPECT_TRUE(intake.file_in_attesa().is_null());
}

TEST_F(IntakeProva, ConsegnaVuotaNonFaNulla) {
  intake.consegna_file({}, Azione::Apri);
  EXPECT_EQ(registro.avanti, 0);
  EXPECT_TRUE(registro.script.empty());
  EXPECT_TRUE(intake.file_in_attesa().is_null());
}

// The second, empty answer must not revoke the token handed out by the first, or a page that asks
// twice in a row would lose its file.
TEST_F(IntakeProva, DueRichiesteDiFilaPoiIlPrimoGettoneFunzionaAncora) {
  const auto a = file("a.stl", "contenuto di a");
  intake.consegna_file({a}, Azione::Apri);
  auto record = intake.file_in_attesa();
  ASSERT_TRUE(record.is_object());
  EXPECT_TRUE(intake.file_in_attesa().is_null());
  auto byte = intake.contenuto_file(gettone(record));
  ASSERT_TRUE(byte.has_value());
  EXPECT_EQ(testo(*byte), "contenuto di a");
}

TEST_F(IntakeProva, UnGettoneSoloUnaVolta) {
  intake.consegna_file({file("a.stl", "a")}, Azione::Apri);
  const auto g = gettone(intake.file_in_attesa());
  ASSERT_TRUE(intake.contenuto_file(g).has_value());
  auto seconda = intake.contenuto_file(g);
  ASSERT_FALSE(seconda.has_value());
  EXPECT_EQ(seconda.error(), Errore::GettoneSconosciuto);
  EXPECT_EQ(testo_errore_contenuto(seconda.error()), "gettone sconosciuto");
  // Still one entry after two calls: the refused one did not run the hook again.
  EXPECT_EQ(registro.aperti.size(), 1u);
}

TEST_F(IntakeProva, UnNuovoRecordAnnullaIlGettonePrecedente) {
  EXPECT_EQ(intake.contenuto_file(0).error(), Errore::GettoneSconosciuto);
  // Token 1 is the first that will be issued, as g1 shows below, yet it is refused until a record
  // has carried it.
  EXPECT_EQ(intake.contenuto_file(1).error(), Errore::GettoneSconosciuto);
  const auto a = file("a.stl", "a"), b = file("b.stl", "b");
  intake.consegna_file({a}, Azione::Apri);
  const auto g1 = gettone(intake.file_in_attesa());
  EXPECT_TRUE(intake.file_in_attesa().is_null());  // a null answer issues no token
  intake.consegna_file({b}, Azione::Apri);
  const auto g2 = gettone(intake.file_in_attesa());
  EXPECT_EQ(g1, 1u);
  EXPECT_EQ(g2, 2u);
  // g1 was never spent; issuing g2 alone made it unknown, so the file of the first record can no
  // longer be fetched and only b reaches the opened list.
  EXPECT_EQ(intake.contenuto_file(g1).error(), Errore::GettoneSconosciuto);
  auto byte = intake.contenuto_file(g2);
  ASSERT_TRUE(byte.has_value());
  EXPECT_EQ(testo(*byte), "b");
  EXPECT_EQ(registro.aperti, std::vector<fs::path>{b});
}

// Queueing a file does not make it current. The path is set and the hook called when
// contenuto_file delivers the bytes, so the fetch is the step that counts.
TEST_F(IntakeProva, ApriImpostaIlPercorsoEChiamaAperto) {
  const auto a = file("a.stl", "a");
  EXPECT_FALSE(intake.percorso_corrente().has_value());
  intake.consegna_file({a}, Azione::Apri);
  ASSERT_TRUE(intake.contenuto_file(gettone(intake.file_in_attesa())).has_value());
  EXPECT_EQ(intake.percorso_corrente(), a);
  EXPECT_EQ(registro.aperti, std::vector<fs::path>{a});
}

// A reload differs from an opening in two ways: the window is not raised and the aperto hook is
// not called. The current path is still set by the fetch.
TEST_F(IntakeProva, RicaricaNonPortaAvantiNeRicordaIlFile) {
  const auto a = file("a.stl", "nuovo");
  intake.consegna_file({a}, Azione::Ricarica);
  EXPECT_EQ(registro.avanti, 0);
  EXPECT_EQ(registro.script.size(), 1u);  // the page is still told
  auto record = intake.file_in_attesa();
  EXPECT_EQ(record["azione"], "ricarica");
  auto byte = intake.contenuto_file(gettone(record));
  ASSERT_TRUE(byte.has_value());
  EXPECT_EQ(testo(*byte), "nuovo");
  EXPECT_TRUE(registro.aperti.empty());
  EXPECT_EQ(intake.percorso_corrente(), a);
}

TEST_F(IntakeProva, QuotaDaiArgomentiDiAvvio) {
  const auto a = file("a.stl", "a");
  // A quote switch without a file queues nothing, and the action is not kept for later. The next
  // call has to carry both the switch and the path.
  intake.argomenti_di_avvio(std::vector<std::string>{"--quota"}, d.percorso());
  EXPECT_EQ(registro.avanti, 0);
  EXPECT_TRUE(registro.script.empty());
  EXPECT_TRUE(intake.file_in_attesa().is_null());

  intake.argomenti_di_avvio(std::vector<std::string>{"--quota", a.string()}, std::nullopt);
  auto record = intake.file_in_attesa();
  EXPECT_EQ(record["azione"], "quota");
  ASSERT_TRUE(intake.contenuto_file(gettone(record)).has_value());
  EXPECT_EQ(registro.aperti, std::vector<fs::path>{a});  // a quote opens the file like apri
}

TEST_F(IntakeProva, IlRelativoDellAvvioEntraIntero) {
  const auto a = file("a.stl", "a");
  intake.argomenti_di_avvio(std::vector<std::string>{"a.stl"}, d.percorso());
  ASSERT_TRUE(intake.contenuto_file(gettone(intake.file_in_attesa())).has_value());
  EXPECT_EQ(registro.aperti, std::vector<fs::path>{a});
}

TEST_F(IntakeProva, NomeConByteNonValidiSostituiti) {
  // The literal is split because "b" is a hex digit and would be read as part of the \xff escape.
  // Both bytes are invalid UTF-8: 0xFF never occurs in it, and 0xC3 needs a continuation byte but
  // is followed by a dot. Each becomes one U+FFFD, in the shown name only, since the file keeps
  // its own.
  const auto p = file("a\xff" "b\xc3.stl", "x");
  intake.consegna_file(file_da_argomenti(std::vector<std::string>{p.string()}, std::nullopt), Azione::Apri);
  auto record = intake.file_in_attesa();
  EXPECT_EQ(record["nome"], "a\xEF\xBF\xBD" "b\xEF\xBF\xBD.stl");
}

TEST_F(IntakeProva, FileCancellatoTraRecordERichiesta) {
  const auto a = file("a.stl", "aaa"), b = file("b.stl", "bbbb");
  intake.consegna_file({a}, Azione::Apri);
  // Fetching a first gives the intake a current model, so the checks at the end can tell "left as
  // it was" from "never set".
  ASSERT_TRUE(intake.contenuto_file(gettone(intake.file_in_attesa())).has_value());

  intake.consegna_file({b}, Azione::Apri);
  auto record = intake.file_in_attesa();
  EXPECT_EQ(record["byte"], 4);
  fs::remove(b);
  auto esito = intake.contenuto_file(gettone(record));
  ASSERT_FALSE(esito.has_value());
  EXPECT_EQ(testo_errore_contenuto(esito.error()), "file non leggibile");
  // The failed read spent the token too, so the page cannot retry with it; the second error is the
  // unknown token, not the unreadable file.
  EXPECT_EQ(intake.contenuto_file(gettone(record)).error(), Errore::GettoneSconosciuto);
  // A failed fetch leaves the model on screen and the recent files as they were.
  EXPECT_EQ(intake.percorso_corrente(), a);
  EXPECT_EQ(registro.aperti, std::vector<fs::path>{a});
}

TEST_F(IntakeProva, FileCancellatoNonVieneLasciatoSuDisco) {
  const auto b = file("b.stl", "bbbb");
  intake.consegna_file({b}, Azione::Apri);
  auto record = intake.file_in_attesa();
  fs::remove(b);
  // With a threshold of 0 a file of four bytes would be left on disk and not read here. The
  // missing file must still be noticed on that road, instead of handing out a path that leads
  // nowhere.
  auto esito = intake.contenuto_file(gettone(record), 0);
  ASSERT_FALSE(esito.has_value());
  EXPECT_EQ(esito.error(), Errore::FileNonLeggibile);
  EXPECT_FALSE(intake.percorso_corrente().has_value());
  EXPECT_TRUE(registro.aperti.empty());
}

// The size is taken when the record is made, not when the file is queued. A file already gone
// still gets a record with a token, and the error appears only at the fetch.
TEST_F(IntakeProva, FileSparitoPrimaDelRecordHaZeroByte) {
  const auto a = file("a.stl", "aaa");
  intake.consegna_file({a}, Azione::Apri);
  fs::remove(a);
  auto record = intake.file_in_attesa();
  EXPECT_EQ(record["nome"], "a.stl");
  EXPECT_EQ(record["byte"], 0);
  EXPECT_EQ(intake.contenuto_file(gettone(record)).error(), Errore::FileNonLeggibile);
}

TEST_F(IntakeProva, VoceSenzaNomeDiFileScartata) {
  // Joining an empty name leaves a trailing separator, so the path has no file name to show. The
  // entry is dropped without using up a token number, which is why the next file gets 1.
  intake.consegna_file({d.percorso() / ""}, Azione::Apri);
  EXPECT_TRUE(intake.file_in_attesa().is_null());
  EXPECT_TRUE(intake.file_in_attesa().is_null());
  intake.consegna_file({file("a.stl", "a")}, Azione::Apri);
  EXPECT_EQ(gettone(intake.file_in_attesa()), 1u);
}

TEST_F(IntakeProva, UnGigaEsattoConsegnatoDaDisco) {
  const auto p = d / "grande.stl";
  // 1'073'741'824 is 1024 * 1024 * 1024, the largest size accepted. It is far above the threshold
  // of 8 << 20, or 8'388'608 bytes, so the content comes back as a file on disk.
  const auto record = in_attesa_sparso(p, 1'073'741'824);
  auto esito = intake.contenuto_file(gettone(record), 8 << 20);
  ASSERT_TRUE(esito.has_value()) << testo_errore_contenuto(esito.error());
  // The pointer refers to the value inside esito and stays valid only while esito is neither
  // reassigned nor destroyed.
  const auto* su_disco = std::get_if<FileSuDisco>(&*esito);
  ASSERT_NE(su_disco, nullptr);
  EXPECT_EQ(su_disco->file.percorso, p);
  EXPECT_EQ(su_disco->file.byte, 1'073'741'824u);
  // The token is spent at once; the current model and the recent files change only once the
  // engine has taken the file, as for bytes read.
  EXPECT_EQ(intake.contenuto_file(gettone(record)).error(), Errore::GettoneSconosciuto);
  EXPECT_FALSE(intake.percorso_corrente().has_value());
  EXPECT_TRUE(registro.aperti.empty());
  ASSERT_TRUE(su_disco->al_ritiro);
  // Called by hand here in place of the engine taking the file; only this call sets the current
  // path and runs the aperto hook.
  su_disco->al_ritiro();
  EXPECT_EQ(intake.percorso_corrente(), p);
  EXPECT_EQ(registro.aperti, std::vector<fs::path>{p});
}

// The threshold is inclusive: with a limit of 4, four bytes are read into memory and five are left
// on disk.
TEST_F(IntakeProva, SogliaTraByteInMemoriaEFileSuDisco) {
  const auto a = file("a.stl", "1234"), b = file("b.stl", "12345");
  intake.consegna_file({a}, Azione::Apri);
  auto esito = intake.contenuto_file(gettone(intake.file_in_attesa()), 4);
  ASSERT_TRUE(esito.has_value());
  EXPECT_EQ(testo(*esito), "1234");
  intake.consegna_file({b}, Azione::Apri);
  esito = intake.contenuto_file(gettone(intake.file_in_attesa()), 4);
  ASSERT_TRUE(esito.has_value());
  ASSERT_TRUE(std::holds_alternative<FileSuDisco>(*esito));
  EXPECT_EQ(std::get<FileSuDisco>(*esito).file.byte, 5u);
}

TEST_F(IntakeProva, UnByteOltreIlGigaTroppoGrande) {
  const auto p = d / "grande.stl";
  // One byte more than the accepted maximum. The file is refused even though it would not be read
  // into memory, the token is spent, and neither the current path nor the opened list changes.
  const auto record = in_attesa_sparso(p, 1'073'741'825);
  auto esito = intake.contenuto_file(gettone(record), 8 << 20);
  ASSERT_FALSE(esito.has_value());
  EXPECT_EQ(testo_errore_contenuto(esito.error()), "troppo-grande");
  EXPECT_EQ(intake.contenuto_file(gettone(record)).error(), Errore::GettoneSconosciuto);
  EXPECT_FALSE(intake.percorso_corrente().has_value());
  EXPECT_TRUE(registro.aperti.empty());
}

TEST_F(IntakeProva, NessunPercorsoSmetteSempreDiSorvegliare) {
  intake.nessun_percorso();  // no current path: still stops any watch
  EXPECT_EQ(registro.smesso, 1);
  EXPECT_FALSE(intake.percorso_corrente().has_value());

  intake.consegna_file({file("a.stl", "a")}, Azione::Apri);
  ASSERT_TRUE(intake.contenuto_file(gettone(intake.file_in_attesa())).has_value());
  ASSERT_TRUE(intake.percorso_corrente().has_value());
  intake.nessun_percorso();
  EXPECT_FALSE(intake.percorso_corrente().has_value());
  // The count goes from 1 to 2, so the fetch in between did not call this hook itself.
  EXPECT_EQ(registro.smesso, 2);
}

TEST_F(IntakeProva, SecondaIstanzaSenzaModelloPortaSoloAvanti) {
  const auto a = file("a.stl", "a");
  for (const auto& argomenti : std::vector<std::vector<std::string>>{
           {"/usr/bin/tarno-3d-viewer"},
           {},
           {a.string()},  // the first argument is the program's own path, even if it looks like a model
           {"/usr/bin/tarno-3d-viewer", "--quota", "manca.stl"}}) {
    SCOPED_TRACE(::testing::PrintToString(argomenti));
    // Read again on each pass because the counter runs on through all four cases; each call must
    // add exactly one.
    const int prima = registro.avanti;
    intake.seconda_istanza(argomenti, d.percorso());
    EXPECT_EQ(registro.avanti, prima + 1);
    EXPECT_TRUE(registro.script.empty());
    EXPECT_TRUE(intake.file_in_attesa().is_null());
  }
}

TEST_F(IntakeProva, SecondaIstanzaRisolveNellaPropriaCartella) {
  CartellaProva altra;
  // Both folders hold a file of the same name with different contents, so the text read shows
  // which one the relative argument was resolved in.
  scrivi_file(d / "m.stl", "prima cartella");
  scrivi_file(altra / "m.stl", "seconda cartella");

  intake.seconda_istanza(std::vector<std::string>{"/usr/bin/tarno-3d-viewer", "m.stl", "--quota"},
                         altra.percorso());
  // Raising the window for the second instance and delivering its file together count as one
  // raise, not two.
  EXPECT_EQ(registro.avanti, 1);
  EXPECT_EQ(registro.script.size(), 1u);
  auto record = intake.file_in_attesa();
  EXPECT_EQ(record["azione"], "quota");
  auto byte = intake.contenuto_file(gettone(record));
  ASSERT_TRUE(byte.has_value());
  EXPECT_EQ(testo(*byte), "seconda cartella");
  EXPECT_EQ(registro.aperti, std::vector<fs::path>{altra / "m.stl"});
}

TEST(IntakeSenzaCollegamenti, NonCadeSenzaGanci) {
  CartellaProva d;
  scrivi_file(d / "a.stl", "a");
  Stato stato;
  // With no hook set, the calls below pass through the places where each of the four would be
  // used: delivery, second instance, fetch and clearing the path. The record asked for afterwards
  // also shows that a second instance without a file leaves the queue alone.
  Intake intake(stato, Collegamenti{});
  intake.consegna_file({d / "a.stl"}, Azione::Apri);
  intake.seconda_istanza(std::vector<std::string>{"prog"}, d.percorso());
  auto record = intake.file_in_attesa();
  ASSERT_TRUE(intake.contenuto_file(record["gettone"].get<std::uint64_t>()).has_value());
  intake.nessun_percorso();
  EXPECT_FALSE(intake.percorso_corrente().has_value());
}

}  // namespace
}  // namespace tarno::shell
