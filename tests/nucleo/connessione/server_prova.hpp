// A small HTTPS/1.1 server on 127.0.0.1 for the health-check tests, with self-signed certificates
// made at run time through OpenSSL.
//
// Threads: the server accepts on its own thread and serves each connection on a thread of its own;
// handlers run on those threads. Every public member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarno::prova {

// A self-signed certificate (usable as its own trust anchor) and its private key, both PEM.
struct Certificato {
  std::string pem;
  std::string chiave;
};

// Names are "DNS:localhost", "IP:127.0.0.1", ... as in a subjectAltName.
Certificato crea_certificato(const std::string& nomi);

// Writes `testo` to `percorso` whole.
void scrivi(const std::filesystem::path& percorso, const std::string& testo);

struct Richiesta {
  std::string metodo;
  std::string percorso;  // as in the request line, query included
  std::vector<std::pair<std::string, std::string>> intestazioni;  // names in lower case
};

struct Risposta {
  enum class Modo {
    Normale,   // status line, headers, Content-Length and the body
    Silenzio,  // read the request, then send nothing until the server stops
    Goccia,    // `stato` announcing 1000 bytes, then one byte every 500 ms
    Infinito,  // `stato` without length, then body bytes as fast as the client takes them
  };
  int stato = 200;
  std::string corpo;
  std::string intestazioni;  // further header lines, each ending in "\r\n"
  Modo modo = Modo::Normale;
  std::chrono::milliseconds ritardo{0};  // waited before answering
};

using Gestore = std::function<Risposta(const Richiesta&)>;

class ServerProva {
 public:
  // Listens on 127.0.0.1 at a free port, presenting `certificato`.
  explicit ServerProva(const Certificato& certificato);
  ~ServerProva();
  ServerProva(const ServerProva&) = delete;
  ServerProva& operator=(const ServerProva&) = delete;

  std::uint16_t porta() const { return porta_; }

  // Answers requests whose path (query excluded) is `percorso`; other paths get a 404.
  void rotta(const std::string& percorso, Gestore gestore);
  void rotta(const std::string& percorso, Risposta risposta);

  std::vector<Richiesta> richieste() const;
  int connessioni() const;

 private:
  void accetta();
  void servi(int fd);
  // Waits `durata`, or less when the server stops; true when it stopped.
  bool attendi(std::chrono::milliseconds durata);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  int ascolto_ = -1;
  std::uint16_t porta_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable fermato_cv_;
  bool fermato_ = false;
  std::map<std::string, Gestore> rotte_;
  std::vector<Richiesta> richieste_;
  std::vector<int> aperte_;  // sockets of connections being served
  std::vector<std::thread> servitori_;
  int connessioni_ = 0;

  std::thread accettatore_;  // last: starts once everything above exists
};

// Reserves a loopback port and frees it again: connecting to it is refused.
std::uint16_t porta_chiusa();

}  // namespace tarno::prova
