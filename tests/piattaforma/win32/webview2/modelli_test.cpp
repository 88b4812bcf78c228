// Model bytes between files and the top document on WebView2, against the engine's doubles and
// real files: a model handed over as a read-only handle of that one file, a file changed since the
// core opened it refused, a cache record through read-only shared memory, a save written from the
// page's deposit, and the answers for what lapsed, failed, went unanswered or was never armed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "../aiuti.hpp"
#include "doppi.hpp"
#include "lavori.hpp"
#include "motore.hpp"
#include "tarno/prova/file_aperto.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::prove::webview2 {
namespace {

using sistema::FileAperto;
using piattaforma::win32::prova::CartellaProva;
using piattaforma::win32::prova::scrivi_file;
using piattaforma::webview2::MotoreWebView2;
namespace fs = std::filesystem;

constexpr const char* ID = "0123456789abcdef0123456789abcdef";
constexpr const char* SEGRETO = "segreto-della-prova";

std::string leggi(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opened for reading (_O_RDONLY), or created for reading and writing (_O_CREAT), as the core does.
sistema::FileAperto apri(const fs::path& p, int modo) {
  if (modo & _O_CREAT) return prova::crea_esclusivo(p);
  auto file = sistema::apri_da_leggere(p);
  return file ? std::move(*file) : sistema::FileAperto{};
}

std::string contenuto(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
  return s;
}

struct Banco {
  Com<AmbienteFinto> ambiente;
  Com<ControlloreFinto> controllore;
  Com<VistaFinta> vista;
  NucleoFinto nucleo;
  CodaFinta coda;
  // The work the glue sends off the UI thread, run by the test on a thread of its own.
  std::vector<std::function<void()>> lavori;
  std::unique_ptr<MotoreWebView2> motore;

  Banco() {
    ambiente = Com<AmbienteFinto>::adotta(new AmbienteFinto);
    controllore = Com<ControlloreFinto>::adotta(new ControlloreFinto);
    vista = Com<VistaFinta>::adotta(new VistaFinta);
    controllore->vista = vista;
    auto legami = legami_prova(nucleo, coda);
    legami.origine_visore = "https://visore.example";
    legami.segreto = SEGRETO;
    legami.in_disparte = [this](std::function<void()> fn) { lavori.push_back(std::move(fn)); };
    auto m = MotoreWebView2::collega(ambiente.get(), controllore.get(), std::move(legami),
                                     {"/*invoca*/", "/*avvio*/", "https://tarno.localhost/index.html"});
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
    if (m) motore = std::move(*m);
  }
  // Runs the work sent off the UI thread on another thread, then what it posted back.
  void lavora() {
    auto l = std::move(lavori);
    lavori.clear();
    std::thread([&] {
      for (auto& fn : l) fn();
    }).join();
    coda.svuota();
  }
  // The page's side answers about deposit `id`.
  void risponde(const std::wstring& json, std::wstring fonte = L"https://visore.example/app/") {
    Com<ArgsMessaggioFinti> a;
    a = Com<ArgsMessaggioFinti>::adotta(new ArgsMessaggioFinti);
    a->fonte = std::move(fonte);
    a->json = json;
    vista->su_messaggio->Invoke(vista.get(), a.get());
  }
  std::string byte_del_buffer(std::size_t i) {
    auto* b = static_cast<BufferFinto*>(vista->condivisi.at(i).buffer.get());
    return std::string(b->dati.begin(), b->dati.end());
  }
};

std::wstring avviso(const std::wstring& chiave) {
  return L"{\"" + chiave + L"\":\"" + sistema::largo(ID) + L"\"}";
}

TEST(ModelliWebView2, UnModelloPassaComeManigliaInSolaLetturaDiQuelFileUnaVolta) {
  CartellaProva c;
  const auto percorso = c / L"pezzo è.step";
  scrivi_file(percorso, contenuto(4096));
  Banco b;
  int presi = 0;
  auto file = std::make_shared<const sistema::FileAperto>(apri(percorso, _O_RDONLY));
  ASSERT_TRUE(b.motore->porgi_file(ID, percorso, file, [&] { ++presi; }));
  ASSERT_EQ(b.ambiente->maniglie.size(), 1u);
  EXPECT_EQ(fs::path(b.ambiente->maniglie[0]->percorso), percorso);
  EXPECT_EQ(b.ambiente->maniglie[0]->permesso, COREWEBVIEW2_FILE_SYSTEM_HANDLE_PERMISSION_READ_ONLY);
  // One message to the top document: the id, and that one handle beside it.
  ASSERT_EQ(b.vista->messaggi.size(), 1u);
  EXPECT_EQ(b.vista->messaggi[0].json, avviso(L"consegna"));
  ASSERT_TRUE(b.vista->messaggi[0].oggetti);
  UINT32 quanti = 0;
  b.vista->messaggi[0].oggetti->get_Count(&quanti);
  ASSERT_EQ(quanti, 1u);
  Com<IUnknown> oggetto;
  b.vista->messaggi[0].oggetti->GetValueAtIndex(0, oggetto.uscita());
  Com<IUnknown> maniglia;
  b.ambiente->maniglie[0]->QueryInterface(IID_IUnknown, maniglia.uscita_void());
  EXPECT_EQ(oggetto.get(), maniglia.get());
  EXPECT_EQ(presi, 0);  // the core's effects follow the hand-over, never inside it
  b.coda.svuota();
  EXPECT_EQ(presi, 1);
  b.coda.svuota();
  EXPECT_EQ(presi, 1);
}

// The top document's origin as the shell's URL parser serialises it (the viewer's origin is one
// such): the same origin however the engine spells the address.
TEST(ModelliWebView2, IlDocumentoDelVisoreComunqueSiScrivaLaSuaOrigine) {
  CartellaProva c;
  const auto percorso = c / L"m.stl";
  scrivi_file(percorso, "solid x");
  for (const auto* sorgente : {L"https://visore.example/app/", L"HTTPS://Visore.Example:443/app/?x#y",
                               L"https://utente:segreto@visore.example/"}) {
    Banco b;
    b.vista->sorgente = sorgente;
    auto file = std::make_shared<const FileAperto>(apri(percorso, _O_RDONLY));
    EXPECT_TRUE(b.motore->porgi_file(ID, percorso, file, [] {})) << sistema::stretto(sorgente);
  }
}

TEST(ModelliWebView2, NienteAUnAltroDocumentoNeConUnIdNonDelNucleo) {
  CartellaProva c;
  const auto percorso = c / L"m.stl";
  scrivi_file(percorso, "solid x");
  struct Caso {
    std::wstring sorgente;
    std::string id;
  };
  for (const auto& caso : {Caso{L"https://tarno.localhost/index.html", ID}, Caso{L"https://altro.example/", ID},
                           Caso{L"https://visore.example.altro.example/", ID}, Caso{L"about:blank", ID},
                           Caso{L"http://visore.example/", ID}, Caso{L"https://visore.example:8443/", ID},
                           Caso{L"https://utente@visore.example:8443/", ID}, Caso{L"non un indirizzo", ID},
                           Caso{L"https://visore.example/", "0123456789ABCDEF0123456789ABCDEF"},
                           Caso{L"https://visore.example/", "\"},{\"x\":\""}}) {
    Banco b;
    b.vista->sorgente = caso.sorgente;
    bool letto_chiamato = false;
    std::optional<std::expected<void, std::string>> scritto;
    auto file = std::make_shared<const sistema::FileAperto>(apri(percorso, _O_RDONLY));
    EXPECT_FALSE(b.motore->porgi_file(caso.id, percorso, file, [] {}));
    EXPECT_FALSE(b.motore->porgi_in_memoria(caso.id, *file, 7, [&](bool) { letto_chiamato = true; }));
    b.motore->scrivi_da_memoria(caso.id, *file, 7, [&](auto e) { scritto = std::move(e); });
    b.motore->lascia_deposito(caso.id);
    b.lavora();
    const auto quale = sistema::stretto(caso.sorgente) + " " + caso.id;
    EXPECT_TRUE(b.vista->messaggi.empty()) << quale;
    EXPECT_TRUE(b.vista->condivisi.empty()) << quale;
    EXPECT_FALSE(letto_chiamato) << quale;
    ASSERT_TRUE(scritto) << quale;
    EXPECT_EQ(*scritto, std::unexpected(std::string("documento non disponibile"))) << quale;
  }
}

TEST(ModelliWebView2, UnFileCambiatoDaQuandoIlNucleoLoAprìNonPassa) {
  struct Caso {
    const char* nome;
    std::function<void(const fs::path&)> cambia;
  };
  const std::vector<Caso> casi{
      {"replaced by another file", [](const fs::path& p) {
         scrivi_file(fs::path(p) += L".nuovo", "solid y");
         fs::rename(fs::path(p) += L".nuovo", p);
       }},
      {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "coda"; }},
      {"removed", [](const fs::path& p) { fs::remove(p); }},
  };
  for (const auto& caso : casi) {
    CartellaProva c;
    const auto percorso = c / L"m.stl";
    scrivi_file(percorso, "solid x");
    // Shared for deletion, as the core opens its files.
    const HANDLE h = ::CreateFileW(percorso.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto file = std::make_shared<const sistema::FileAperto>(h);
    caso.cambia(percorso);
    Banco b;
    int presi = 0;
    EXPECT_FALSE(b.motore->porgi_file(ID, percorso, file, [&] { ++presi; })) << caso.nome;
    b.coda.svuota();
    EXPECT_TRUE(b.ambiente->maniglie.empty()) << caso.nome;
    EXPECT_TRUE(b.vista->messaggi.empty()) << caso.nome;
    EXPECT_EQ(presi, 0) << caso.nome;
  }
}

TEST(ModelliWebView2, UnRecordDellaCacheInMemoriaCondivisaInSolaLettura) {
  CartellaProva c;
  const auto percorso = c / L"record";
  const auto atteso = contenuto(3 * 1024 * 1024 + 17);
  scrivi_file(percorso, atteso);
  Banco b;
  std::vector<bool> letto;
  {
    auto file = apri(percorso, _O_RDONLY);
    ASSERT_TRUE(b.motore->porgi_in_memoria(ID, file, atteso.size(), [&](bool ok) { letto.push_back(ok); }));
  }  // the core may close its own file at once
  EXPECT_TRUE(letto.empty());  // read off the UI thread
  EXPECT_TRUE(b.vista->condivisi.empty());
  ASSERT_EQ(b.lavori.size(), 1u);
  b.lavora();
  EXPECT_EQ(letto, std::vector<bool>{true});
  ASSERT_EQ(b.vista->condivisi.size(), 1u);
  EXPECT_EQ(b.vista->condivisi[0].accesso, COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY);
  EXPECT_EQ(b.vista->condivisi[0].json, avviso(L"lettura"));
  EXPECT_TRUE(b.byte_del_buffer(0) == atteso);
  EXPECT_TRUE(b.vista->messaggi.empty());
}

TEST(ModelliWebView2, UnaLetturaNonRiuscitaLoDiceAllaPaginaEAlNucleo) {
  CartellaProva c;
  const auto percorso = c / L"record";
  scrivi_file(percorso, contenuto(1000));
  struct Caso {
    const char* nome;
    std::function<void(Banco&)> intanto;  // between the read and its end on the UI thread
    bool avviso;
  };
  const std::vector<Caso> casi{
      {"cut short", [](Banco&) {}, true},
      {"another document", [](Banco& b) { b.vista->sorgente = L"https://altro.example/"; }, false},
      {"engine gone", [](Banco& b) { b.motore.reset(); }, false},
  };
  for (const auto& caso : casi) {
    Banco b;
    std::vector<bool> letto;
    auto file = apri(percorso, _O_RDONLY);
    // The core was told of more bytes than the file holds now.
    ASSERT_TRUE(b.motore->porgi_in_memoria(ID, file, caso.avviso ? 2000 : 1000, [&](bool ok) { letto.push_back(ok); }));
    caso.intanto(b);
    b.lavora();
    EXPECT_EQ(letto, std::vector<bool>{false}) << caso.nome;
    EXPECT_TRUE(b.vista->condivisi.empty()) << caso.nome;
    if (caso.avviso) {
      ASSERT_EQ(b.vista->messaggi.size(), 1u) << caso.nome;
      EXPECT_EQ(b.vista->messaggi[0].json, avviso(L"mancata"));  // the page's claim fails at once
    }
  }
}

TEST(ModelliWebView2, UnSalvataggioDalDepositoScrittoEsattamente) {
  CartellaProva c;
  const auto percorso = c / L"salvato.stl";
  const auto byte = contenuto(2 * 1024 * 1024 + 5);
  Banco b;
  std::optional<std::expected<void, std::string>> scritto;
  {
    auto file = apri(percorso, _O_RDWR | _O_CREAT | _O_EXCL);
    ASSERT_TRUE(file);
    b.motore->scrivi_da_memoria(ID, file, byte.size(), [&](auto e) { scritto = std::move(e); });
  }
  ASSERT_EQ(b.vista->condivisi.size(), 1u);
  EXPECT_EQ(b.vista->condivisi[0].accesso, COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_WRITE);
  EXPECT_EQ(b.vista->condivisi[0].json, avviso(L"deposito"));
  auto* buffer = static_cast<BufferFinto*>(b.vista->condivisi[0].buffer.get());
  ASSERT_EQ(buffer->dati.size(), byte.size());
  std::copy(byte.begin(), byte.end(), buffer->dati.begin());  // the page copies its deposit in

  const std::wstring id = sistema::largo(ID);
  // Answers that are not the invocation function's, or not about this deposit, change nothing.
  b.risponde(L"{\"deposito\":\"" + id + L"\",\"esito\":\"\",\"firma\":\"altro\"}");
  b.risponde(L"{\"deposito\":\"" + id + L"\",\"esito\":\"\"}");
  b.risponde(L"{\"deposito\":\"" + id + L"\",\"esito\":\"\",\"firma\":\"segreto-della-prova\"}",
             L"https://altro.example/");
  b.risponde(L"{\"deposito\":\"ffffffffffffffffffffffffffffffff\",\"esito\":\"\",\"firma\":\"segreto-della-prova\"}");
  b.risponde(L"[1,2");
  EXPECT_TRUE(b.lavori.empty());
  EXPECT_FALSE(scritto);

  b.risponde(L"{\"deposito\":\"" + id + L"\",\"esito\":\"\",\"firma\":\"segreto-della-prova\"}");
  EXPECT_FALSE(scritto);  // written off the UI thread
  ASSERT_EQ(b.lavori.size(), 1u);
  b.lavora();
  ASSERT_TRUE(scritto);
  EXPECT_TRUE(scritto->has_value()) << scritto->error();
  EXPECT_TRUE(leggi(percorso) == byte);
  // Once only: the same answer again finds nothing waiting.
  b.risponde(L"{\"deposito\":\"" + id + L"\",\"esito\":\"\",\"firma\":\"segreto-della-prova\"}");
  EXPECT_TRUE(b.lavori.empty());
}

TEST(ModelliWebView2, DepositoIgnotoCambiatoOLasciatoEDocumentoCheSeNeVa) {
  CartellaProva c;
  const auto percorso = c / L"salvato.stl";
  const std::wstring id = sistema::largo(ID);
  struct Caso {
    const char* nome;
    std::function<void(Banco&)> poi;  // after the buffer went to the page
    std::string errore;
  };
  auto risposta = [&](const std::wstring& esito) {
    return L"{\"deposito\":\"" + id + L"\",\"esito\":\"" + esito + L"\",\"firma\":\"segreto-della-prova\"}";
  };
  const std::vector<Caso> casi{
      {"unknown to the page", [&](Banco& b) { b.risponde(risposta(L"deposito sconosciuto")); }, "deposito sconosciuto"},
      {"changed in the page", [&](Banco& b) { b.risponde(risposta(L"deposito cambiato")); }, "deposito cambiato"},
      {"the page's own words", [&](Banco& b) { b.risponde(risposta(L"<b>x</b>")); }, "deposito non scritto"},
      {"top document navigates",
       [](Banco& b) {
         Com<ArgsNavigazioneFinti> a;
         a = Com<ArgsNavigazioneFinti>::adotta(new ArgsNavigazioneFinti);
         a->uri = L"https://visore.example/altra";
         b.vista->su_navigazione->Invoke(b.vista.get(), a.get());
       },
       "documento non disponibile"},
      {"a new document that no navigation announced",
       [](Banco& b) {
         b.vista->sorgente = L"about:blank";
         Com<ArgsContenutoFinti> a;
         a = Com<ArgsContenutoFinti>::adotta(new ArgsContenutoFinti);
         b.vista->su_contenuto->Invoke(b.vista.get(), a.get());
       },
       "documento non disponibile"},
      {"the page never answers", [](Banco& b) { b.coda.scadono(); }, "nessuna risposta"},
      {"page process ends",
       [](Banco& b) {
         Com<ArgsCrolloFinti> a;
         a = Com<ArgsCrolloFinti>::adotta(new ArgsCrolloFinti);
         a->tipo = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
         b.vista->su_crollo->Invoke(b.vista.get(), a.get());
       },
       "processo della pagina terminato"},
      {"window closes", [](Banco& b) { b.motore.reset(); }, "finestra chiusa"},
  };
  for (const auto& caso : casi) {
    fs::remove(percorso);
    Banco b;
    int chiamate = 0;
    std::optional<std::expected<void, std::string>> scritto;
    auto file = apri(percorso, _O_RDWR | _O_CREAT | _O_EXCL);
    b.motore->scrivi_da_memoria(ID, file, 64, [&](auto e) {
      ++chiamate;
      scritto = std::move(e);
    });
    ASSERT_EQ(b.vista->condivisi.size(), 1u) << caso.nome;
    caso.poi(b);
    b.lavora();
    EXPECT_EQ(chiamate, 1) << caso.nome;
    ASSERT_TRUE(scritto) << caso.nome;
    EXPECT_EQ(*scritto, std::unexpected(caso.errore)) << caso.nome;
    EXPECT_EQ(fs::file_size(percorso), 0u) << caso.nome;
    // The write's time limit, once its end came another way, changes nothing.
    b.coda.scadono();
    EXPECT_EQ(chiamate, 1) << caso.nome;
  }

  // A deposit the core lets go is dropped in the page.
  Banco b;
  b.motore->lascia_deposito(ID);
  ASSERT_EQ(b.vista->messaggi.size(), 1u);
  EXPECT_EQ(b.vista->messaggi[0].json, avviso(L"scarta"));
}

// A deposit the page never answers fails once its time is up, as a claim the page's process never
// serves lapses; its shared memory goes then, and an answer that comes after finds nothing to write.
TEST(ModelliWebView2, UnDepositoSenzaRispostaScadeERilasciaLaMemoria) {
  CartellaProva c;
  const auto percorso = c / L"salvato.stl";
  Banco b;
  std::optional<std::expected<void, std::string>> scritto;
  auto file = apri(percorso, _O_RDWR | _O_CREAT | _O_EXCL);
  b.motore->scrivi_da_memoria(ID, file, 64, [&](auto e) { scritto = std::move(e); });
  ASSERT_EQ(b.vista->condivisi.size(), 1u);
  ASSERT_EQ(b.coda.temporizzati.size(), 1u);
  EXPECT_EQ(b.coda.temporizzati[0].attesa, std::chrono::seconds(tarno::protocollo::DURATA_CONSEGNA_S));
  auto* buffer = static_cast<BufferFinto*>(b.vista->condivisi[0].buffer.get());
  EXPECT_FALSE(buffer->chiuso);
  b.coda.scadono();
  ASSERT_TRUE(scritto);
  EXPECT_EQ(*scritto, std::unexpected(std::string("nessuna risposta")));
  EXPECT_TRUE(buffer->chiuso);
  // The page fills the buffer it still maps and answers, too late.
  b.risponde(L"{\"deposito\":\"" + sistema::largo(ID) + L"\",\"esito\":\"\",\"firma\":\"segreto-della-prova\"}");
  EXPECT_TRUE(b.lavori.empty());
  EXPECT_EQ(fs::file_size(percorso), 0u);
}

// The disk's work runs beside the UI thread, and what still runs when the engine's state goes is
// finished first: a save is never cut off, no end is posted to a queue that is gone.
TEST(LavoriInDisparte, AltroveEFinitiPrimaDiAndarsene) {
  std::atomic<int> conclusi = 0;
  std::thread::id dove;
  {
    piattaforma::webview2::LavoriInDisparte lavori;
    for (int i = 0; i < 3; ++i) lavori.avvia([&] { ++conclusi; });
    lavori.avvia([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      dove = std::this_thread::get_id();
      ++conclusi;
    });
  }
  EXPECT_EQ(conclusi, 4);
  EXPECT_NE(dove, std::this_thread::get_id());
}

}  // namespace
}  // namespace tarno::prove::webview2
