// The WebView2 engine's glue against doubles of the engine's interfaces: the scripts before the
// page's own, the asset host, the command channel's requests, the navigation decisions, each new
// top-level document decided, the downloads refused, the window shown at the first load, a failed
// engine process.
#include <gtest/gtest.h>

#include <thread>

#include "doppi.hpp"
#include "motore.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::prove::webview2 {
namespace {

using piattaforma::Nucleo;
using piattaforma::webview2::MotoreWebView2;
using piattaforma::webview2::PASSO_LETTURA;

// A bench that joins the engine to doubles and lets a test play WebView2's part by invoking the
// handlers the engine registered on the view. The two callbacks capture this, so a Banco must stay
// where it was built. The engine is declared last and so destroyed first, while the doubles and
// the queue it was joined to are still alive.
struct Banco {
  Com<AmbienteFinto> ambiente;
  Com<ControlloreFinto> controllore;
  Com<VistaFinta> vista;
  NucleoFinto nucleo;
  CodaFinta coda;
  int mostrata = 0, perso = 0;
  std::unique_ptr<MotoreWebView2> motore;

  Banco() {
    ambiente = Com<AmbienteFinto>::adotta(new AmbienteFinto);
    controllore = Com<ControlloreFinto>::adotta(new ControlloreFinto);
    vista = Com<VistaFinta>::adotta(new VistaFinta);
    // Set before the engine is joined: collega receives the environment and the controller, not
    // the view, so the controller is its way to reach it.
    controllore->vista = vista;
    auto legami = legami_prova(nucleo, coda);
    legami.mostra = [this] { ++mostrata; };
    legami.motore_perso = [this] { ++perso; };
    auto m = MotoreWebView2::collega(ambiente.get(), controllore.get(), std::move(legami),
                                     {"/*invoca*/", "/*avvio*/", "https://tarno.localhost/index.html"});
    // EXPECT and not ASSERT, because ASSERT returns from the function and a constructor does not
    // allow that. On failure motore stays null and the test body still runs.
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
    if (m) motore = std::move(*m);
  }
  // Completes the registration of both scripts.
  void script_pronti() {
    // The size is read again at each turn because completing the first script makes the engine add
    // the second to this same vector. A range-based loop would hold iterators that the growth may
    // invalidate.
    for (std::size_t i = 0; i < vista->script.size(); ++i) vista->script[i].fatto->Invoke(S_OK, L"id");
  }
  // Plays one request of the page through the engine's resource handler. The arguments come back
  // to the caller because the answer lands in them, either before Invoke returns or later, once
  // the deferral completes.
  Com<ArgsRisorsaFinti> richiesta(std::wstring uri, std::wstring metodo,
                                  std::vector<std::pair<std::wstring, std::wstring>> intestazioni = {},
                                  std::vector<std::uint8_t> corpo = {}) {
    Com<ArgsRisorsaFinti> a;
    a = Com<ArgsRisorsaFinti>::adotta(new ArgsRisorsaFinti);
    a->richiesta = Com<RichiestaFinta>::adotta(new RichiestaFinta);
    a->richiesta->uri = std::move(uri);
    a->richiesta->metodo = std::move(metodo);
    a->richiesta->intestazioni = Com<IntestazioniFinte>::adotta(new IntestazioniFinte);
    a->richiesta->intestazioni->voci = std::move(intestazioni);
    // An empty body leaves the stream null, as for a request without a body. SHCreateMemStream
    // copies the bytes, so the vector may go when this function returns.
    if (!corpo.empty())
      a->richiesta->corpo = Com<IStream>::adotta(::SHCreateMemStream(corpo.data(), static_cast<UINT>(corpo.size())));
    vista->su_risorsa->Invoke(vista.get(), a.get());
    return a;
  }
};

std::string testo_di(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The completions are invoked one at a time, so that the state between them can be checked: one
// script and no navigation, then two scripts and no navigation, then exactly one navigation.
TEST(MotoreWebView2, ScriptInOrdineSoloNelDocumentoPrincipalePoiLaPaginaIniziale) {
  Banco b;
  ASSERT_TRUE(b.motore);
  // The second script waits for the first; nothing is loaded before both are in place.
  ASSERT_EQ(b.vista->script.size(), 1u);
  EXPECT_TRUE(b.vista->navigazioni.empty());
  b.vista->script[0].fatto->Invoke(S_OK, L"1");
  ASSERT_EQ(b.vista->script.size(), 2u);
  EXPECT_TRUE(b.vista->navigazioni.empty());
  b.vista->script[1].fatto->Invoke(S_OK, L"2");
  ASSERT_EQ(b.vista->navigazioni, std::vector<std::wstring>{L"https://tarno.localhost/index.html"});

  const std::wstring& primo = b.vista->script[0].testo;
  const std::wstring& secondo = b.vista->script[1].testo;
  // WebView2 runs these scripts in child frames too, so the test on window.top is what keeps them
  // to the main document.
  EXPECT_TRUE(primo.starts_with(L"if (window === window.top) {")) << sistema::stretto(primo);
  EXPECT_NE(primo.find(L"/*invoca*/"), std::wstring::npos);
  EXPECT_TRUE(secondo.starts_with(L"if (window === window.top) {"));
  EXPECT_NE(secondo.find(L"/*avvio*/"), std::wstring::npos);
  // Comparing whole vectors fixes the order as well and rules out a third filter.
  EXPECT_EQ(b.vista->filtri, (std::vector<std::wstring>{L"https://tarno.localhost/*", L"ipc://localhost/*"}));
}

// An event the engine will not register stops the set-up with the engine's code in the text, and
// what was registered before it goes with the half-made engine; nothing is registered after it.
TEST(MotoreWebView2, UnGestoreRifiutatoFermaTuttoColCodiceDelMotore) {
  // Put together by hand, since the constructor of Banco expects collega to succeed.
  auto ambiente = Com<AmbienteFinto>::adotta(new AmbienteFinto);
  auto controllore = Com<ControlloreFinto>::adotta(new ControlloreFinto);
  auto vista = Com<VistaFinta>::adotta(new VistaFinta);
  controllore->vista = vista;
  // The code given here is the one that must come back in the text: E_UNEXPECTED is 0x8000FFFF.
  vista->esito_processi = E_UNEXPECTED;
  NucleoFinto nucleo;
  CodaFinta coda;
  auto m = MotoreWebView2::collega(ambiente.get(), controllore.get(), legami_prova(nucleo, coda),
                                   {"/*invoca*/", "/*avvio*/", "https://tarno.localhost/index.html"});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "gestore dei processi non riuscito (0x8000FFFF)");
  EXPECT_EQ(vista->rimossi, 7);  // the seven registered before it
  EXPECT_FALSE(vista->su_messaggio);  // the one after it never registered
  EXPECT_TRUE(vista->script.empty());
}

TEST(MotoreWebView2, UnoScriptRifiutatoNonCaricaNullaMaMostraLaFinestra) {
  Banco b;
  // Refusing the first script ends the chain: the second is not handed over and the startup page
  // is not loaded.
  b.vista->script[0].fatto->Invoke(E_FAIL, nullptr);
  EXPECT_EQ(b.vista->script.size(), 1u);
  EXPECT_TRUE(b.vista->navigazioni.empty());
  // Showing normally waits for a completed load, and none will come here; without this path the
  // window would stay hidden for good.
  EXPECT_EQ(b.mostrata, 1);
}

TEST(MotoreWebView2, NascostaFinoAlPrimoCaricamentoCompiuto) {
  Banco b;
  b.script_pronti();
  EXPECT_EQ(b.mostrata, 0);
  // Null arguments give the handler neither an id nor an outcome, and the window must be shown all
  // the same.
  b.vista->su_completata->Invoke(b.vista.get(), nullptr);
  EXPECT_EQ(b.mostrata, 1);
  b.vista->su_completata->Invoke(b.vista.get(), nullptr);
  EXPECT_EQ(b.mostrata, 1);  // shown once; later loads leave the window as the user has it
}

TEST(MotoreWebView2, UnCaricamentoPrincipaleFallitoVaAlNucleoERiportaLaPaginaIniziale) {
  Banco b;
  b.script_pronti();
  EXPECT_EQ(b.vista->impostazioni->pagina_errore, FALSE);  // never the engine's own error page
  // Announces the start of a navigation, to the frame handler or to the top-level one. The id is
  // what later ties a completion to its start.
  auto parte = [&](std::wstring uri, UINT64 id, bool cornice) {
    Com<ArgsNavigazioneFinti> a;
    a = Com<ArgsNavigazioneFinti>::adotta(new ArgsNavigazioneFinti);
    a->uri = std::move(uri);
    a->id = id;
    (cornice ? b.vista->su_cornice : b.vista->su_navigazione)->Invoke(b.vista.get(), a.get());
  };
  // Reports the end of a navigation. The completion carries the id and the outcome but no address,
  // so the address checked below must come from the start with the same id.
  auto finita = [&](UINT64 id, BOOL riuscita, COREWEBVIEW2_WEB_ERROR_STATUS errore) {
    Com<ArgsCompletataFinti> a;
    a = Com<ArgsCompletataFinti>::adotta(new ArgsCompletataFinti);
    a->id = id;
    a->riuscita = riuscita;
    a->errore = errore;
    b.vista->su_completata->Invoke(b.vista.get(), a.get());
  };
  const std::vector<std::wstring> caricate{L"https://tarno.localhost/index.html"};
  parte(L"https://visore.example/", 4, false);
  parte(L"https://visore.example/cornice", 5, true);  // a frame's load is the page's matter
  // Id 4 is still the current top-level navigation although the frame's 5 started after it. If a
  // frame's start replaced the remembered id, this failure would be lost.
  finita(4, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  EXPECT_EQ(b.nucleo.falliti, std::vector<std::string>{"https://visore.example/"});
  EXPECT_EQ(b.mostrata, 1);
  // The engine replaced the window's document: the startup page comes back, told why.
  EXPECT_EQ(b.vista->navigazioni, (std::vector<std::wstring>{caricate[0], L"https://tarno.localhost/index.html#visore-non-caricato"}));

  parte(L"https://visore.example/b", 6, false);
  // The id matches, yet a cancelled navigation is not a failed load: neither the core nor the page
  // hears of it.
  finita(6, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  finita(6, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  finita(3, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT);  // an older navigation's end
  EXPECT_EQ(b.nucleo.falliti.size(), 1u);
  // The startup page failing itself is never loaded again (no loop).
  parte(L"https://tarno.localhost/index.html#visore-non-caricato", 7, false);
  // This failure is still reported, which brings falliti to 2, while navigazioni stays at the 2
  // entries it had.
  finita(7, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR);
  EXPECT_EQ(b.nucleo.falliti.size(), 2u);
  EXPECT_EQ(b.vista->navigazioni.size(), 2u);
}

// Every new top-level document goes to the core as it replaces the window's, also one that no
// navigation announced (about:blank); a refused one gives way to the previous document, or to the
// startup page without one. The engine's page for a failed load is the failed load's matter.
TEST(MotoreWebView2, UnDocumentoNuovoRifiutatoLasciaIlPostoAlPrecedenteOAllaPaginaIniziale) {
  // One row per outcome: chiesti lists the addresses the core must be asked about, fermate and
  // indietro count the calls to stop and to go back.
  struct Caso {
    const char* nome;
    std::wstring sorgente;
    BOOL pagina_errore, puo_tornare;
    std::vector<std::string> chiesti;
    int fermate, indietro;
    std::vector<std::wstring> navigazioni;  // after the startup page's own
  };
  // In the third row about:blank is refused and there is no previous document: one stop, no step
  // back, and the startup page is loaded again, so the view ends with two navigations to it.
  const std::vector<Caso> casi{
      {"the viewer, kept", L"https://visore.example/app/", FALSE, TRUE, {"https://visore.example/app/"}, 0, 0, {}},
      {"blank, back to the previous", L"about:blank", FALSE, TRUE, {"about:blank"}, 1, 1, {}},
      {"blank with nothing before", L"about:blank", FALSE, FALSE, {"about:blank"}, 1, 0,
       {L"https://tarno.localhost/index.html"}},
      {"the engine's page of a failed load", L"https://visore.example/app/", TRUE, TRUE, {}, 0, 0, {}},
  };
  for (const auto& c : casi) {
    Banco b;
    b.script_pronti();
    // Refuses only the about: addresses, so the viewer's row passes and both blank rows are turned
    // away.
    b.nucleo.insediato = [](const std::string& u) { return !u.starts_with("about:"); };
    // The address is set on the view, not in the event's arguments, which carry just the
    // error-page flag.
    b.vista->sorgente = c.sorgente;
    b.vista->puo_tornare = c.puo_tornare;
    Com<ArgsContenutoFinti> a;
    a = Com<ArgsContenutoFinti>::adotta(new ArgsContenutoFinti);
    a->pagina_errore = c.pagina_errore;
    ASSERT_TRUE(b.vista->su_contenuto) << c.nome;
    b.vista->su_contenuto->Invoke(b.vista.get(), a.get());
    EXPECT_EQ(b.nucleo.insediati, c.chiesti) << c.nome;
    EXPECT_EQ(b.vista->fermate, c.fermate) << c.nome;
    EXPECT_EQ(b.vista->indietro, c.indietro) << c.nome;
    auto attese = c.navigazioni;
    // script_pronti has already loaded the startup page once, so that entry comes before whatever
    // the row adds.
    attese.insert(attese.begin(), L"https://tarno.localhost/index.html");
    EXPECT_EQ(b.vista->navigazioni, attese) << c.nome;
  }
}

TEST(MotoreWebView2, ProcessoCadutoRicaricaOppureRifaIlMotore) {
  struct Caso {
    COREWEBVIEW2_PROCESS_FAILED_KIND tipo;
    int ricaricamenti, perso;
  };
  // A lost or stuck renderer is cured by a reload, a lost browser process takes the whole engine
  // with it, and a lost GPU process calls for neither. The window must be shown in all four rows,
  // the last included.
  for (auto c : {Caso{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1, 0},
                 Caso{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 1, 0},
                 Caso{COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 0, 1},
                 Caso{COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 0, 0}}) {
    Banco b;
    b.script_pronti();
    Com<ArgsCrolloFinti> a;
    a = Com<ArgsCrolloFinti>::adotta(new ArgsCrolloFinti);
    a->tipo = c.tipo;
    b.vista->su_crollo->Invoke(b.vista.get(), a.get());
    // Work the handler left in the queue must run before the counters are read.
    b.coda.svuota();
    EXPECT_EQ(b.vista->ricaricamenti, c.ricaricamenti) << c.tipo;
    EXPECT_EQ(b.perso, c.perso) << c.tipo;
    EXPECT_EQ(b.mostrata, 1) << c.tipo;  // never a hidden window after a failure before the first load
  }
}

TEST(MotoreWebView2, NavigazioniDecisiDalNucleoConCorniceEGesto) {
  Banco b;
  // Only one host is admitted, so each kind of frame has one accepted and one refused address.
  b.nucleo.ammessa = [](const std::string& u) { return u.starts_with("https://visore.example/"); };
  struct Caso {
    bool cornice;
    std::wstring uri;
    BOOL gesto;
    Nucleo::Cornice attesa;
    BOOL annullata;
  };
  for (const auto& c : {Caso{false, L"https://visore.example/a", FALSE, Nucleo::Cornice::Principale, FALSE},
                        Caso{false, L"https://altro.example/", TRUE, Nucleo::Cornice::Principale, TRUE},
                        Caso{true, L"https://visore.example/f", FALSE, Nucleo::Cornice::Secondaria, FALSE},
                        Caso{true, L"https://altro.example/f", TRUE, Nucleo::Cornice::Secondaria, TRUE}}) {
    Com<ArgsNavigazioneFinti> a;
    a = Com<ArgsNavigazioneFinti>::adotta(new ArgsNavigazioneFinti);
    a->uri = c.uri;
    a->gesto = c.gesto;
    (c.cornice ? b.vista->su_cornice : b.vista->su_navigazione)->Invoke(b.vista.get(), a.get());
    ASSERT_FALSE(b.nucleo.navigazioni.empty());
    const auto& n = b.nucleo.navigazioni.back();
    EXPECT_EQ(n.indirizzo, sistema::stretto(c.uri));
    EXPECT_EQ(n.cornice, c.attesa);
    EXPECT_EQ(n.gesto, c.gesto != FALSE);
    // Both refused rows carry a user gesture: it is passed on to the core but does not override
    // its answer.
    EXPECT_EQ(a->annullata, c.annullata);
  }
}

TEST(MotoreWebView2, NuoveFinestreAlNucleoMaiDelMotoreEScaricamentiAnnullati) {
  Banco b;
  Com<ArgsNuovaFinti> n;
  n = Com<ArgsNuovaFinti>::adotta(new ArgsNuovaFinti);
  n->uri = L"https://altro.example/x";
  n->gesto = TRUE;
  b.vista->su_nuova->Invoke(b.vista.get(), n.get());
  // Marking the event handled without supplying a window keeps WebView2 from opening one of its
  // own.
  EXPECT_TRUE(n->gestita);
  ASSERT_EQ(b.nucleo.nuove.size(), 1u);
  EXPECT_EQ(b.nucleo.nuove[0], std::make_pair(std::string("https://altro.example/x"), true));

  Com<ArgsScaricamentoFinti> s;
  s = Com<ArgsScaricamentoFinti>::adotta(new ArgsScaricamentoFinti);
  b.vista->su_scaricamento->Invoke(b.vista.get(), s.get());
  EXPECT_TRUE(s->annullato);
  // Cancelling stops the transfer; marking it handled also hides WebView2's own download dialog.
  EXPECT_TRUE(s->gestito);
}

TEST(MotoreWebView2, RisorseDallHostDelPacchettoSoltanto) {
  Banco b;
  // Query and fragment must be dropped before the lookup: the core is asked for /index.html, as
  // the last check shows.
  auto a = b.richiesta(L"https://tarno.localhost/index.html?x=1#f", L"GET");
  ASSERT_TRUE(a->risposta);
  auto* r = static_cast<RispostaFinta*>(a->risposta.get());
  EXPECT_EQ(r->stato, 200);
  EXPECT_NE(r->intestazioni.find(L"Content-Type: text/html\r\n"), std::wstring::npos);
  EXPECT_NE(r->intestazioni.find(L"content-security-policy: default-src 'self'\r\n"), std::wstring::npos);
  EXPECT_EQ(testo_di(tutto(r->corpo.get())), "<p>");

  // Two ways to a 404: a path the core does not have, and a method other than GET on a path it
  // does have.
  for (auto [uri, metodo] : {std::pair{L"https://tarno.localhost/manca.js", L"GET"},
                             std::pair{L"https://tarno.localhost/index.html", L"POST"}}) {
    auto x = b.richiesta(uri, metodo);
    ASSERT_TRUE(x->risposta);
    EXPECT_EQ(static_cast<RispostaFinta*>(x->risposta.get())->stato, 404);
  }
  // Another host, or plain http, is the network's: no answer of the shell's.
  for (auto uri : {L"https://tarno.localhost.example/index.html", L"http://tarno.localhost/index.html",
                   L"https://x.tarno.localhost/index.html"}) {
    EXPECT_FALSE(b.richiesta(uri, L"GET")->risposta);
  }
  // Of the six requests made here two reach the core. The POST is refused without asking it, and
  // the three foreign addresses are left alone.
  EXPECT_EQ(b.nucleo.risorse_chieste, (std::vector<std::string>{"/index.html", "/manca.js"}));
}

TEST(MotoreWebView2, ComandoConIFattiDelMotoreCorpoAPassiERispostaDaAltroThread) {
  Banco b;
  // Two full steps and a remainder of 123 bytes, so the read takes three steps: the first at once
  // and at least two from the queue.
  std::vector<std::uint8_t> corpo(PASSO_LETTURA * 2 + 123);
  for (std::size_t i = 0; i < corpo.size(); ++i) corpo[i] = static_cast<std::uint8_t>(i * 7);
  auto a = b.richiesta(L"ipc://localhost/cache_scrivi", L"POST",
                       {{L"Origin", L"https://visore.example"},
                        {L"Content-Type", L"application/octet-stream"},
                        {L"Tarno-Firma", L"abc"}},
                       corpo);
  ASSERT_EQ(b.nucleo.comandi.size(), 1u);
  EXPECT_FALSE(a->risposta);  // answered later, through the deferral
  auto richiesta = b.nucleo.comandi[0];
  const auto& c = richiesta->chiamata();
  EXPECT_EQ(c.comando, "cache_scrivi");
  EXPECT_EQ(c.etichetta_finestra, "main");
  EXPECT_EQ(c.metodo, "POST");
  EXPECT_EQ(c.origine, std::optional<std::string>("https://visore.example"));
  // Header names reach the core in lower case, while the values keep their spelling.
  EXPECT_EQ(c.intestazioni, (piattaforma::Intestazioni{{"origin", "https://visore.example"},
                                                       {"content-type", "application/octet-stream"},
                                                       {"tarno-firma", "abc"}}));

  // The outer optional tells whether the callback has run, the inner expected whether the read
  // succeeded.
  std::optional<std::expected<std::vector<std::uint8_t>, std::string>> letto;
  richiesta->leggi_corpo([&](auto esito) { letto = std::move(esito); });
  EXPECT_FALSE(letto);  // one step now, the others from the queue
  EXPECT_GE(b.coda.svuota(), 2);
  ASSERT_TRUE(letto && letto->has_value());
  EXPECT_EQ(**letto, corpo);
  // Read in place into the one block sized from the stream: never moved into a larger one.
  EXPECT_EQ((*letto)->capacity(), corpo.size());

  // Joined before anything is checked, so the answer has certainly been given; that it is still
  // absent from the arguments shows it is waiting in the queue.
  std::thread([&] {
    richiesta->rispondi({200, "application/json", {{"access-control-allow-origin", "https://visore.example"}},
                         {'"', 'o', 'k', '"'}});
    richiesta->rispondi({500, "application/json", {}, {}});  // ignored
  }).join();
  EXPECT_FALSE(a->risposta);  // only on the UI thread
  b.coda.svuota();
  ASSERT_TRUE(a->risposta);
  auto* r = static_cast<RispostaFinta*>(a->risposta.get());
  EXPECT_EQ(r->stato, 200);
  EXPECT_NE(r->intestazioni.find(L"access-control-allow-origin: https://visore.example\r\n"), std::wstring::npos);
  EXPECT_EQ(testo_di(tutto(r->corpo.get())), "\"ok\"");
  // Completing the deferral is what releases the request to the page, and it must happen once
  // although rispondi was called twice.
  EXPECT_EQ(a->differimento->completati, 1);
  // The ignored answer did not even create a response object.
  EXPECT_EQ(b.ambiente->risposte.size(), 1u);
}

TEST(MotoreWebView2, ComandoSenzaOrigineNeCorpoELasciatoSenzaRisposta) {
  Banco b;
  auto a = b.richiesta(L"ipc://localhost/nessun_percorso", L"POST");
  ASSERT_EQ(b.nucleo.comandi.size(), 1u);
  EXPECT_EQ(b.nucleo.comandi[0]->chiamata().origine, std::nullopt);  // never a fallback
  std::optional<std::expected<std::vector<std::uint8_t>, std::string>> letto;
  b.nucleo.comandi[0]->leggi_corpo([&](auto esito) { letto = std::move(esito); });
  // With no stream to read the callback runs at once, without draining the queue, and gives an
  // empty body, not an error.
  ASSERT_TRUE(letto && letto->has_value());
  EXPECT_TRUE((*letto)->empty());
  b.nucleo.comandi.clear();  // the last holder lets it go unanswered
  b.coda.svuota();
  ASSERT_TRUE(a->risposta);
  auto* r = static_cast<RispostaFinta*>(a->risposta.get());
  // The request answers for itself when its last holder lets go. Otherwise the deferral would stay
  // open and the page would wait without end. The body is a JSON string, so the quotes belong to
  // it.
  EXPECT_EQ(r->stato, 500);
  EXPECT_EQ(testo_di(tutto(r->corpo.get())), "\"comando senza risposta\"");
  EXPECT_EQ(a->differimento->completati, 1);
}

TEST(MotoreWebView2, ValutazioneDimensioniFuocoEChiusura) {
  Banco b;
  b.motore->valuta_script("avviso('è')");
  // The accented letter checks that UTF-8 text is converted to UTF-16 and not widened byte by
  // byte.
  EXPECT_EQ(b.vista->valutati, std::vector<std::wstring>{L"avviso('è')"});
  b.motore->ridimensiona(RECT{0, 0, 640, 480});
  EXPECT_EQ(b.controllore->area.right, 640);
  EXPECT_EQ(b.controllore->area.bottom, 480);
  b.motore->fuoco();
  EXPECT_EQ(b.controllore->fuochi, 1);
  ASSERT_TRUE(b.motore->naviga("https://visore.example/"));
  EXPECT_EQ(b.vista->navigazioni.back(), L"https://visore.example/");
  // Destroying the engine is the whole shutdown: it closes the controller once and takes its
  // handlers off the view, which the test's own references keep alive for the checks.
  b.motore.reset();
  EXPECT_EQ(b.controllore->chiusure, 1);
  // Nine is the full set: the seven that precede the process handler in the refused set-up above,
  // that handler, and the message handler after it.
  EXPECT_EQ(b.vista->rimossi, 9);  // every handler removed
  EXPECT_FALSE(b.vista->su_risorsa);
}

}  // namespace
}  // namespace tarno::prove::webview2
