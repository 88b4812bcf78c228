/*
 * Runs a TLS server on loopback that plays scripted answers to a client under test, and makes the
 * short-lived certificate it presents. The constructor loads the certificate, binds, and starts
 * the acceptor, which gives each accepted connection its own thread. That thread shakes hands,
 * reads one request head, records it, finds the handler by path and answers in the chosen mode.
 * One mutex guards the routes, the recorded requests, the open sockets and the stop flag, but
 * handlers run outside it. Stopping sets the flag and shuts the sockets down, then joins the
 * acceptor before the connection threads.
 */
#include "server_prova.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

#include "tarno/caratteri/ascii.hpp"

namespace tarno::prova {
namespace {

// The free function is part of the type, so the aliases below need no deleter argument when they
// are built.
template <auto libera>
struct Libera {
  template <typename T>
  void operator()(T* p) const { libera(p); }
};
using Chiave = std::unique_ptr<EVP_PKEY, Libera<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Libera<X509_free>>;
using Bio = std::unique_ptr<BIO, Libera<BIO_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Libera<X509_EXTENSION_free>>;
using Ctx = std::unique_ptr<SSL_CTX, Libera<SSL_CTX_free>>;
using Ssl = std::unique_ptr<SSL, Libera<SSL_free>>;

// The message carries the oldest entry of this thread's OpenSSL error queue and removes it, so
// call this straight after the step that failed.
[[noreturn]] void fallisci(const char* cosa) {
  throw std::runtime_error(std::string(cosa) + ": " + ERR_error_string(ERR_get_error(), nullptr));
}

// BIO_get_mem_data only points into memory the BIO owns, so the text is copied out before the BIO
// is freed.
std::string testo_bio(BIO* b) {
  char* dati = nullptr;
  const long n = BIO_get_mem_data(b, &dati);
  return std::string(dati, static_cast<std::size_t>(n));
}

bool scrivi_tutto(SSL* ssl, std::string_view dati) {
  while (!dati.empty()) {
    // SSL_write takes its length as an int, so each call is capped at 1 MiB: 2.5 MiB go out as 1
    // MiB, 1 MiB and 512 KiB.
    const int n = SSL_write(ssl, dati.data(), static_cast<int>(std::min<std::size_t>(dati.size(), 1 << 20)));
    if (n <= 0) return false;
    dati.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Leaves the header block open: the caller adds the empty line that ends it. The connection closes
// after one answer, and the client is told so.
std::string intestazioni_risposta(int stato, std::string_view altre) {
  return "HTTP/1.1 " + std::to_string(stato) + " Prova\r\nConnection: close\r\n" + std::string(altre);
}

}  // namespace

Certificato crea_certificato(const std::string& nomi) {
  const Chiave chiave(EVP_EC_gen("P-256"));
  if (!chiave) fallisci("EVP_EC_gen");
  const Cert x(X509_new());
  // The mask keeps 31 bits, so the serial is never negative and fits a 32-bit long. It also goes
  // into the CN, which tells certificates of different runs apart.
  const auto seriale = static_cast<long>(std::random_device{}() & 0x7fffffff);
  // The field counts from zero: 2 means X.509 v3, the version that allows the extensions added
  // below.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), seriale);
  // Valid from an hour ago until a day from now, which leaves room for small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400);
  X509_set_pubkey(x.get(), chiave.get());
  X509_NAME* nome = X509_get_subject_name(x.get());
  const std::string cn = "Tarno prova " + std::to_string(seriale);
  X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x.get(), nome);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject. The "hash" identifier is computed from the
  // subject's public key, so X509_set_pubkey has to come first.
  X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
  const std::pair<int, std::string> estensioni[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_subject_key_identifier, "hash"},
      {NID_subject_alt_name, nomi},
  };
  for (const auto& [nid, valore] : estensioni) {
    const Ext e(X509V3_EXT_conf_nid(nullptr, &ctx, nid, valore.c_str()));
    // X509_add_ext stores a copy, so `e` still frees its own extension.
    if (!e || !X509_add_ext(x.get(), e.get(), -1)) fallisci("X509_add_ext");
  }
  // The signature covers all the fields set above, so signing comes last.
  if (!X509_sign(x.get(), chiave.get(), EVP_sha256())) fallisci("X509_sign");

  const Bio pem(BIO_new(BIO_s_mem()));
  const Bio pem_chiave(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_X509(pem.get(), x.get()) ||
      !PEM_write_bio_PrivateKey(pem_chiave.get(), chiave.get(), nullptr, nullptr, 0, nullptr,
                                nullptr))
    fallisci("PEM_write");
  return {testo_bio(pem.get()), testo_bio(pem_chiave.get())};
}

void scrivi(const std::filesystem::path& percorso, const std::string& testo) {
  std::ofstream f(percorso, std::ios::binary | std::ios::trunc);
  f << testo;
  // Flushing brings buffered write errors out here, where they can be thrown; the stream's
  // destructor would drop them. A failed open is caught by the same test.
  if (!f.flush()) throw std::runtime_error("scrittura non riuscita: " + percorso.string());
}

struct ServerProva::Tls {
  Ctx ctx;
};

ServerProva::ServerProva(const Certificato& certificato) : tls_(std::make_unique<Tls>()) {
  tls_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  if (!tls_->ctx) fallisci("SSL_CTX_new");
  // These BIOs read the caller's strings in place, without a copy.
  const Bio b_cert(BIO_new_mem_buf(certificato.pem.data(), static_cast<int>(certificato.pem.size())));
  const Bio b_chiave(
      BIO_new_mem_buf(certificato.chiave.data(), static_cast<int>(certificato.chiave.size())));
  const Cert x(PEM_read_bio_X509(b_cert.get(), nullptr, nullptr, nullptr));
  const Chiave k(PEM_read_bio_PrivateKey(b_chiave.get(), nullptr, nullptr, nullptr));
  // The context takes its own references, so `x` and `k` may be freed when the constructor ends.
  if (!x || !k || SSL_CTX_use_certificate(tls_->ctx.get(), x.get()) != 1 ||
      SSL_CTX_use_PrivateKey(tls_->ctx.get(), k.get()) != 1)
    fallisci("certificato del server");

  ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ascolto_ < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  // The port in `a` is 0, so the kernel picks a free one and getsockname reads it back. On failure
  // the socket is closed by hand, because a constructor that throws never reaches the destructor.
  if (::bind(ascolto_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(ascolto_, 64) != 0 ||
      ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
    ::close(ascolto_);
    throw std::runtime_error("ascolto su 127.0.0.1 non riuscito");
  }
  porta_ = ntohs(a.sin_port);
  // The socket already listens, so a client may connect before this thread first polls; the kernel
  // queues it.
  accettatore_ = std::thread([this] { accetta(); });
}

ServerProva::~ServerProva() {
  {
    const std::lock_guard l(mutex_);
    fermato_ = true;
    for (const int fd : aperte_) ::shutdown(fd, SHUT_RDWR);  // wakes blocked reads and writes
  }
  fermato_cv_.notify_all();
  // Joined without the mutex held, since accetta needs it to see the flag.
  accettatore_.join();
  // No new servitori after the acceptor ended.
  for (auto& t : servitori_) t.join();
  ::close(ascolto_);
}

void ServerProva::rotta(const std::string& percorso, Gestore gestore) {
  const std::lock_guard l(mutex_);
  // Replaces an earlier handler for the same path; requests already past their lookup keep the old
  // one.
  rotte_[percorso] = std::move(gestore);
}

void ServerProva::rotta(const std::string& percorso, Risposta risposta) {
  rotta(percorso, [risposta](const Richiesta&) { return risposta; });
}

std::vector<Richiesta> ServerProva::richieste() const {
  const std::lock_guard l(mutex_);
  return richieste_;
}

int ServerProva::connessioni() const {
  const std::lock_guard l(mutex_);
  return connessioni_;
}

bool ServerProva::attendi(std::chrono::milliseconds durata) {
  std::unique_lock l(mutex_);
  // The predicate absorbs spurious wakeups, and a zero duration simply reads the flag.
  return fermato_cv_.wait_for(l, durata, [this] { return fermato_; });
}

void ServerProva::accetta() {
  for (;;) {
    pollfd p{ascolto_, POLLIN, 0};
    // The 50 ms limit lets the loop notice a stop even when no client connects.
    const int pronti = ::poll(&p, 1, 50);
    // Held from the flag test to the new thread's registration: a connection is either in
    // `aperte_` when the destructor walks it, or not accepted at all.
    const std::lock_guard l(mutex_);
    if (fermato_) return;
    if (pronti <= 0) continue;
    const int fd = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    aperte_.push_back(fd);
    // Counted before the handshake, so connections that fail it count too.
    ++connessioni_;
    servitori_.emplace_back([this, fd] { servi(fd); });
  }
}

void ServerProva::servi(int fd) {
  const Ssl ssl(SSL_new(tls_->ctx.get()));
  if (ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1) {
    std::string dati;
    char blocco[4096];
    // The head may arrive in pieces, so the search covers everything gathered so far. The size is
    // tested before each read, so `dati` can end slightly above 65536 bytes.
    while (dati.find("\r\n\r\n") == std::string::npos && dati.size() < 65536) {
      const int n = SSL_read(ssl.get(), blocco, sizeof blocco);
      if (n <= 0) break;
      dati.append(blocco, static_cast<std::size_t>(n));
    }
    const auto fine = dati.find("\r\n\r\n");
    if (fine != std::string::npos) {
      Richiesta r;
      // Keeps the "\r\n" of the last header line but not the empty line, so riga finds an end for
      // each line and `testa` finishes empty.
      std::string_view testa(dati.data(), fine + 2);
      auto riga = [&] {
        const auto a = testa.find("\r\n");
        const auto s = testa.substr(0, a);
        testa.remove_prefix(a + 2);
        return s;
      };
      const auto prima = riga();
      const auto s1 = prima.find(' ');
      const auto s2 = prima.find(' ', s1 + 1);
      r.metodo = prima.substr(0, s1);
      // For "GET /a?b=1 HTTP/1.1", s1 is 3 and s2 is 10, so six characters from position 4 give
      // "/a?b=1".
      r.percorso = prima.substr(s1 + 1, s2 - s1 - 1);
      while (!testa.empty()) {
        const auto h = riga();
        const auto due_punti = h.find(':');
        std::string nome = caratteri::minuscolo(h.substr(0, due_punti));
        auto valore = h.substr(due_punti + 1);
        while (!valore.empty() && valore.front() == ' ') valore.remove_prefix(1);
        r.intestazioni.emplace_back(std::move(nome), std::string(valore));
      }
      Gestore gestore;
      {
        const std::lock_guard l(mutex_);
        richieste_.push_back(r);
        // The query is cut off for the lookup: "/a?b=1" finds "/a". The handler is copied so that
        // it can run without the lock and may itself call the server's public members.
        const auto it = rotte_.find(r.percorso.substr(0, r.percorso.find('?')));
        if (it != rotte_.end()) gestore = it->second;
      }
      Risposta risposta;
      if (gestore) {
        risposta = gestore(r);
      } else {
        risposta.stato = 404;
        risposta.corpo = "non trovato";
      }
      // A stop during the delay skips the answer altogether.
      if (!attendi(risposta.ritardo)) {
        using Modo = Risposta::Modo;
        switch (risposta.modo) {
          case Modo::Normale:
            if (scrivi_tutto(ssl.get(), intestazioni_risposta(risposta.stato, risposta.intestazioni) +
                                            "Content-Length: " +
                                            std::to_string(risposta.corpo.size()) + "\r\n\r\n" +
                                            risposta.corpo))
              SSL_shutdown(ssl.get());
            break;
          case Modo::Silenzio:
            attendi(std::chrono::hours(1));
            break;
          case Modo::Goccia:
            // The handler's own headers and body are not used here. At two bytes a second, the
            // announced 1000 would take about 500 seconds.
            if (!scrivi_tutto(ssl.get(), intestazioni_risposta(risposta.stato, "Content-Length: 1000\r\n\r\n")))
              break;
            while (!attendi(std::chrono::milliseconds(500)) && scrivi_tutto(ssl.get(), " ")) {
            }
            break;
          case Modo::Infinito: {
            if (!scrivi_tutto(ssl.get(), intestazioni_risposta(risposta.stato, risposta.intestazioni + "\r\n"))) break;
            const std::string pezzo(65536, ' ');
            // The zero wait only checks for a stop between blocks. A write blocked on a client
            // that has ceased reading is released by the destructor's shutdown.
            while (!attendi(std::chrono::milliseconds(0)) && scrivi_tutto(ssl.get(), pezzo)) {
            }
            break;
          }
        }
      }
    }
  }
  {
    // Leave the list before closing: the system may reuse a closed descriptor's number, and the
    // destructor would then shut down the wrong socket.
    const std::lock_guard l(mutex_);
    std::erase(aperte_, fd);
  }
  ::close(fd);
}

// The socket is bound but never listens. The port stays refused only until some other program
// takes it.
std::uint16_t porta_chiusa() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) != 0)
    throw std::runtime_error("porta libera non trovata");
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace tarno::prova
