// The core as the backend drives it: the set-up step, the window's handlers and the end of the
// run, over the platform stand-in.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "banco.hpp"
#include "tarno/impostazioni.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/shell/nucleo.hpp"

namespace tarno::shell {
namespace {

using prova::CartellaProva;
using prova::PiattaformaFinta;
using prova::RichiestaFinta;

// Binds the socket `fd` to a free port of the loopback address and listens; answers the port.
int ascolta_su_loopback(int fd) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    throw std::runtime_error("server di prova: nessuna porta in ascolto");
  return ntohs(a.sin_port);
}

// A server that takes connections and never answers: a health check waits on it until the
// listening socket is closed.
class ServerMuto {
 public:
  ServerMuto() : porta_(ascolta_su_loopback(fd_)) {}
  ~ServerMuto() { chiudi(); }
  // The waiting connections are reset.
  void chiudi() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  std::string salute() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/api/health"; }

 private:
  int fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int porta_ = 0;
};

// A server that accepts every connection and closes it at once, counting them: a health check
// against it fails without waiting.
class ServerCheChiude {
 public:
  ServerCheChiude() : porta_(ascolta_su_loopback(fd_)) {
    filo_ = std::jthread([this] {
      for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        ++connessioni_;
        ::close(c);
      }
    });
  }
  ~ServerCheChiude() {
    ::shutdown(fd_, SHUT_RDWR);  // accept returns
    filo_.join();
    ::close(fd_);
  }
  std::string salute() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/api/health"; }
  int connessioni() const { return connessioni_.load(); }

 private:
  int fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int porta_ = 0;
  std::atomic<int> connessioni_{0};
  std::jthread filo_;
};

std::shared_ptr<RichiestaFinta> dalla_pagina_di_avvio(std::string comando, const std::string& segreto,
                                                      piattaforma::Intestazioni intestazioni = {}) {
  piattaforma::Chiamata c;
  c.comando = std::move(comando);
  c.etichetta_finestra = "main";
  c.metodo = "POST";
  c.origine = std::string(prova::ORIGINE_LOCALE);
  c.intestazioni = std::move(intestazioni);
  c.intestazioni.emplace_back(protocollo::INTESTAZIONE_INVOCAZIONE, segreto);
  return std::make_shared<RichiestaFinta>(std::move(c));
}

// The backend ends the core once its event loop has ended and destroys the platform right after.
// A task the pool still holds then (here a health check whose request deposited bytes in the
// page's process: its answer has the page's process drop them, through the platform) must have
// run before: no call reaches the platform once it is gone.
TEST(FineDelNucleo, NessunaChiamataAllaPiattaformaDopoLaFine) {
  CartellaProva dir;
  ServerMuto server;
  PiattaformaFinta p(dir.percorso());
  {
    NucleoShell nucleo(prova::indirizzi_prova(server.salute()));
    ASSERT_TRUE(nucleo.preparazione(p, {}).has_value());
    const std::string segreto = p.create.at(0).segreto_invocazione;
    auto r = dalla_pagina_di_avvio("verifica_connessione", segreto,
                                   {{"content-type", std::string(protocollo::TIPO_DEPOSITO)},
                                    {std::string(protocollo::INTESTAZIONE_DEPOSITO), std::string(32, 'a')},
                                    {std::string(protocollo::INTESTAZIONE_BYTE), "3"}});
    nucleo.comando(r);
    // The check is waiting on the server; the server lets it go a moment after the loop's end.
    std::jthread rilascio([&server] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      server.chiudi();
    });
    nucleo.fine();   // the backend: the event loop has ended
    p.spenta = true;  // the backend: the platform goes
    rilascio.join();
    EXPECT_EQ(r->risposte(), 1u);
  }
  EXPECT_EQ(p.usata_da_spenta.load(), 0);
}

// The startup page's first check is asked at the set-up step, before the page exists; the page's
// first question takes that answer without asking the server again, and the next one ("Riprova")
// asks anew.
TEST(NucleoShell, LaPrimaVerificaPartePrimaDellaPagina) {
  CartellaProva dir;
  ServerCheChiude server;
  PiattaformaFinta p(dir.percorso());
  NucleoShell nucleo(prova::indirizzi_prova(server.salute()));
  ASSERT_TRUE(nucleo.preparazione(p, {}).has_value());
  for (int i = 0; i < 500 && server.connessioni() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.connessioni(), 1) << "no check at the set-up step";
  const std::string segreto = p.create.at(0).segreto_invocazione;
  auto prima = dalla_pagina_di_avvio("verifica_connessione", segreto);
  nucleo.comando(prima);
  EXPECT_EQ(prova::testo_di(prima->risposta().corpo), "false");
  EXPECT_EQ(server.connessioni(), 1);
  auto riprova = dalla_pagina_di_avvio("verifica_connessione", segreto);
  nucleo.comando(riprova);
  EXPECT_EQ(prova::testo_di(riprova->risposta().corpo), "false");
  EXPECT_EQ(server.connessioni(), 2);
  nucleo.fine();
}

// apri_viewer answers as soon as the navigation has started; when the viewer's load then fails,
// the startup page, still the window's document, is told, and no other page is.
TEST(NucleoShell, IlCaricamentoFallitoDelVisoreArrivaAllaPaginaDiAvvio) {
  CartellaProva dir;
  PiattaformaFinta p(dir.percorso());
  NucleoShell nucleo(prova::indirizzi_prova("http://127.0.0.1:9/api/health"));
  ASSERT_TRUE(nucleo.preparazione(p, {}).has_value());
  auto& script = p.principale.script_valutati;
  const auto detti = [&] {
    return std::ranges::count_if(script, [](const std::string& s) { return s.find("tarno-visore-non-caricato") != std::string::npos; });
  };
  ASSERT_TRUE(nucleo.documento_insediato("tarno://localhost/index.html"));
  nucleo.caricamento_fallito(std::string(impostazioni::BASE_VISORE) + "/viewer?desktop=1");
  EXPECT_EQ(detti(), 1);
  // The viewer on screen: its own failed loads are its matter.
  const std::string visore = std::string(impostazioni::BASE_VISORE) + "/viewer?desktop=1";
  ASSERT_TRUE(nucleo.documento_insediato(visore));
  nucleo.caricamento_fallito(visore);
  EXPECT_EQ(detti(), 1);
  nucleo.fine();
}

// The shell's own pages under an http(s) host only where the backend serves them there.
TEST(NucleoShell, LHostDelleRisorseLoDaIlBackend) {
  for (std::string_view host : {"", "tarno.localhost"}) {
    SCOPED_TRACE(host);
    CartellaProva dir;
    PiattaformaFinta p(dir.percorso());
    p.host = host;
    NucleoShell nucleo(prova::indirizzi_prova("http://127.0.0.1:9/api/health"));
    ASSERT_TRUE(nucleo.preparazione(p, {}).has_value());
    EXPECT_EQ(nucleo.navigazione("https://tarno.localhost/index.html", piattaforma::Nucleo::Cornice::Principale, false),
              !host.empty());
    EXPECT_EQ(nucleo.documento_principale("http://tarno.localhost:8080/"), !host.empty());
    EXPECT_TRUE(nucleo.documento_principale("tarno://localhost/index.html"));
    // The startup page is loaded from where the backend serves it.
    ASSERT_EQ(p.create.size(), 1u);
    EXPECT_EQ(p.create[0].indirizzo_iniziale,
              host.empty() ? "tarno://localhost/index.html" : "https://tarno.localhost/index.html");
    nucleo.fine();
  }
}

}  // namespace
}  // namespace tarno::shell
