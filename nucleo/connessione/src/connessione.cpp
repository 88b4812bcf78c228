// The health check over libcurl.
//
// Redirects are followed here, one hop at a time, not by libcurl. The test/demo certificate must be
// trusted for the viewer's host alone, and libcurl applies one CA setting to every hop of a
// transfer: with CURLOPT_FOLLOWLOCATION a redirect from the viewer's host to any other host would
// still be checked against the test certificate. So every hop gets a fresh handle whose trust is
// chosen from that hop's own host, and the 8-second budget is shared by all hops.
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "fiducia.hpp"
#include "tarno/caratteri/ascii.hpp"
#include "tarno/connessione/connessione.hpp"
#include "tarno/impostazioni.hpp"

namespace tarno::connessione {
namespace {

using Orologio = std::chrono::steady_clock;

struct ChiudiEasy {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ChiudiUrl {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct LiberaTesto {
  void operator()(char* p) const { curl_free(p); }
};
using Easy = std::unique_ptr<CURL, ChiudiEasy>;
using UrlCurl = std::unique_ptr<CURLU, ChiudiUrl>;
using TestoCurl = std::unique_ptr<char, LiberaTesto>;

std::string_view senza_spazi(std::string_view s) {
  const auto spazio = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && spazio(s.front())) s.remove_prefix(1);
  while (!s.empty() && spazio(s.back())) s.remove_suffix(1);
  return s;
}

bool e_rinvio(long stato) {
  return stato == 301 || stato == 302 || stato == 303 || stato == 307 || stato == 308;
}

// What one hop's callbacks learn. Touched only by the thread running that hop's transfer.
struct Scambio {
  const Ricevitore& ricevi;
  const std::uint64_t massimo;
  long stato = 0;
  std::string posizione;  // the Location header of the current response
  std::uint64_t ricevuti = 0;  // body bytes handed on
  std::optional<Guasto> interrotto;  // set when a callback stopped the transfer
};

// Sees every header line of every response of the hop (1xx interim ones included). At the end of
// the final response's headers it stops the transfer unless the status is 2xx, so that the body of
// an error or a redirect is never read.
std::size_t su_intestazione(char* dati, std::size_t, std::size_t n, void* utente) noexcept {
  auto& s = *static_cast<Scambio*>(utente);
  try {
    const std::string_view riga(dati, n);
    if (riga.starts_with("HTTP/")) {
      // "HTTP/1.1 200 OK" or "HTTP/2 200"
      s.stato = 0;
      s.posizione.clear();
      const auto spazio = riga.find(' ');
      if (spazio != std::string_view::npos) {
        const auto codice = riga.substr(spazio + 1, 3);
        std::from_chars(codice.data(), codice.data() + codice.size(), s.stato);
      }
    } else if (riga == "\r\n" || riga == "\n") {
      if (s.stato >= 100 && s.stato < 200) return n;  // interim: the final response follows
      if (s.stato < 200 || s.stato > 299) {
        s.interrotto = Guasto::StatoHttp;
        return 0;
      }
    } else if (riga.size() >= 9 && caratteri::uguali_senza_maiuscole(riga.substr(0, 9), "location:")) {
      s.posizione = senza_spazi(riga.substr(9));
    }
    return n;
  } catch (const std::exception&) {
    s.interrotto = Guasto::Trasferimento;
    return 0;
  }
}

std::size_t su_corpo(char* dati, std::size_t, std::size_t n, void* utente) noexcept {
  auto& s = *static_cast<Scambio*>(utente);
  if (n > s.massimo - s.ricevuti) {
    s.interrotto = Guasto::CorpoTroppoGrande;
    return 0;
  }
  s.ricevuti += n;
  try {
    if (s.ricevi(std::string_view(dati, n))) return n;
  } catch (const std::exception&) {
  }
  s.interrotto = Guasto::Trasferimento;
  return 0;
}

// Called by libcurl about once a second and whenever data moves: non-zero ends the transfer.
int su_progresso(void* utente, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  const auto& fermo = *static_cast<const std::stop_token*>(utente);
  return fermo.stop_requested() ? 1 : 0;
}

Guasto da_codice_curl(CURLcode c) {
  switch (c) {
    case CURLE_OPERATION_TIMEDOUT:
      return Guasto::TempoScaduto;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Guasto::Connessione;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
      return Guasto::Tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Guasto::Indirizzo;
    case CURLE_ABORTED_BY_CALLBACK:
      return Guasto::Trasferimento;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_NOT_BUILT_IN:
      return Guasto::Client;
    default:
      return Guasto::Trasferimento;
  }
}

// An http(s) URL parsed by libcurl's own parser, so that the host we pick the trust from is the
// host libcurl connects to.
struct Destinazione {
  std::string url;
  std::string host;
};

// With `base`, `indirizzo` is a Location header: relative to `base`, and percent-encoded where a
// server left spaces or other raw bytes in it (as browsers do).
std::expected<Destinazione, Guasto> analizza(const char* indirizzo, bool solo_https,
                                            const char* base = nullptr) {
  UrlCurl u(curl_url());
  if (!u) return std::unexpected(Guasto::Client);
  if (base && curl_url_set(u.get(), CURLUPART_URL, base, 0) != CURLUE_OK)
    return std::unexpected(Guasto::Indirizzo);
  if (curl_url_set(u.get(), CURLUPART_URL, indirizzo, base ? CURLU_URLENCODE : 0) != CURLUE_OK)
    return std::unexpected(Guasto::Indirizzo);
  char* grezzo = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &grezzo, 0) != CURLUE_OK)
    return std::unexpected(Guasto::Indirizzo);
  const TestoCurl schema(grezzo);
  const std::string_view nome_schema(schema.get());
  if (nome_schema != "https" && (solo_https || nome_schema != "http"))
    return std::unexpected(Guasto::Indirizzo);
  grezzo = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &grezzo, 0) != CURLUE_OK)
    return std::unexpected(Guasto::Indirizzo);
  const TestoCurl host(grezzo);
  grezzo = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &grezzo, 0) != CURLUE_OK)
    return std::unexpected(Guasto::Indirizzo);
  const TestoCurl url(grezzo);
  return Destinazione{url.get(), host.get()};
}

struct Rinvio {
  Destinazione verso;
};
struct Consegnato {};  // the 2xx body went to the receiver whole
using Esito = std::variant<Consegnato, Rinvio>;

// One request, on a handle of its own. Hands the 2xx body on, or returns the next address.
std::expected<Esito, Guasto> un_passo(const Destinazione& dest, const Opzioni& opzioni,
                                      const Limiti& limiti, const Ricevitore& ricevi,
                                      Orologio::time_point scadenza, const std::string& agente) {
  const auto resto =
      std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - Orologio::now());
  if (resto.count() <= 0) return std::unexpected(Guasto::TempoScaduto);

  const Easy h(curl_easy_init());
  if (!h) return std::unexpected(Guasto::Client);
  Scambio s{ricevi, limiti.massimo_corpo, 0, {}, 0, std::nullopt};
  const bool lento = limiti.velocita_minima > 0 && limiti.tempo_lento.count() > 0;
  const bool certificato_prova = !opzioni.ca_prova.empty() && !opzioni.host_ca_prova.empty() &&
                                 caratteri::uguali_senza_maiuscole(dest.host, opzioni.host_ca_prova);
  const auto imposta = [&](CURLoption o, auto v) {
    return curl_easy_setopt(h.get(), o, v) == CURLE_OK;
  };
  const bool impostato =
      imposta(CURLOPT_URL, dest.url.c_str()) &&
      imposta(CURLOPT_PROTOCOLS_STR, limiti.solo_https ? "https" : "http,https") &&
      imposta(CURLOPT_HTTPGET, 1L) &&
      imposta(CURLOPT_USERAGENT, agente.c_str()) &&
      // No signals: this runs on worker threads, several at once.
      imposta(CURLOPT_NOSIGNAL, 1L) &&
      imposta(CURLOPT_CONNECTTIMEOUT_MS,
              static_cast<long>(std::min(resto, limiti.connessione).count())) &&
      imposta(CURLOPT_TIMEOUT_MS, static_cast<long>(resto.count())) &&
      (!lento || (imposta(CURLOPT_LOW_SPEED_LIMIT, limiti.velocita_minima) &&
                  imposta(CURLOPT_LOW_SPEED_TIME,
                          static_cast<long>(limiti.tempo_lento.count())))) &&
      imposta(CURLOPT_FOLLOWLOCATION, 0L) &&
      imposta(CURLOPT_SSL_VERIFYPEER, 1L) &&
      imposta(CURLOPT_SSL_VERIFYHOST, 2L) &&
      imposta(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
      imposta(CURLOPT_HEADERFUNCTION, &su_intestazione) &&
      imposta(CURLOPT_HEADERDATA, static_cast<void*>(&s)) &&
      imposta(CURLOPT_WRITEFUNCTION, &su_corpo) &&
      imposta(CURLOPT_WRITEDATA, static_cast<void*>(&s)) &&
      (!limiti.fermo.stop_possible() ||
       (imposta(CURLOPT_XFERINFOFUNCTION, &su_progresso) &&
        imposta(CURLOPT_XFERINFODATA, const_cast<void*>(static_cast<const void*>(&limiti.fermo))) &&
        imposta(CURLOPT_NOPROGRESS, 0L))) &&
      (certificato_prova
           // The test certificate alone.
           ? fiducia_solo_in(h.get(), opzioni.ca_prova.c_str())
           // The system store: libcurl's built-in CA bundle/folder (the system's on Linux), plus
           // the operating system's own store where the TLS backend knows one (Windows).
           : imposta(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)));
  if (!impostato) return std::unexpected(Guasto::Client);

  const CURLcode esito = curl_easy_perform(h.get());
  if (s.interrotto == Guasto::StatoHttp && e_rinvio(s.stato) && !s.posizione.empty()) {
    auto verso = analizza(s.posizione.c_str(), limiti.solo_https, dest.url.c_str());
    if (!verso) return std::unexpected(verso.error());
    return Rinvio{std::move(*verso)};
  }
  if (s.interrotto) return std::unexpected(*s.interrotto);
  if (esito != CURLE_OK) return std::unexpected(da_codice_curl(esito));
  if (s.stato < 200 || s.stato > 299) return std::unexpected(Guasto::StatoHttp);
  return Consegnato{};
}

}  // namespace

AmbienteCurl::AmbienteCurl() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    throw std::runtime_error("libcurl non inizializzabile");
}

AmbienteCurl::~AmbienteCurl() { curl_global_cleanup(); }

std::string agente_utente() {
  return "TarnoViewerDesktop/" + std::string(impostazioni::VERSIONE);
}

std::string_view descrizione(Guasto g) {
  switch (g) {
    case Guasto::Client: return "client HTTP non disponibile";
    case Guasto::Indirizzo: return "indirizzo non valido";
    case Guasto::Connessione: return "connessione non riuscita";
    case Guasto::Tls: return "verifica TLS non riuscita";
    case Guasto::TempoScaduto: return "tempo scaduto";
    case Guasto::TroppiRinvii: return "troppi rinvii";
    case Guasto::StatoHttp: return "stato HTTP non riuscito";
    case Guasto::CorpoTroppoGrande: return "risposta troppo grande";
    case Guasto::Trasferimento: return "trasferimento interrotto";
    case Guasto::JsonNonValido: return "JSON non valido";
    case Guasto::NonInSalute: return "server non in salute";
  }
  return "guasto sconosciuto";
}

std::expected<void, Guasto> ottieni(const std::string& indirizzo, const Opzioni& opzioni,
                                    const Limiti& limiti, const Ricevitore& ricevi) noexcept {
  try {
    const auto scadenza = Orologio::now() + limiti.totale;
    const std::string agente = agente_utente();
    auto dest = analizza(indirizzo.c_str(), limiti.solo_https);
    if (!dest) return std::unexpected(dest.error());
    for (int rinvii = 0;; ++rinvii) {
      auto passo = un_passo(*dest, opzioni, limiti, ricevi, scadenza, agente);
      if (!passo) return std::unexpected(passo.error());
      if (std::holds_alternative<Consegnato>(*passo)) return {};
      if (rinvii == limiti.rinvii) return std::unexpected(Guasto::TroppiRinvii);
      dest = std::move(std::get<Rinvio>(*passo).verso);
    }
  } catch (...) {
    return std::unexpected(Guasto::Client);
  }
}

std::expected<void, Guasto> controlla_salute(const std::string& indirizzo,
                                             const Opzioni& opzioni) noexcept {
  try {
    std::string corpo;
    const auto esito = ottieni(indirizzo, opzioni, Limiti{}, [&](std::string_view pezzo) {
      corpo.append(pezzo);
      return true;
    });
    if (!esito) return esito;
    return valuta_corpo(corpo);
  } catch (...) {
    return std::unexpected(Guasto::Client);
  }
}

bool verifica_salute(const std::string& indirizzo, const Opzioni& opzioni) noexcept {
  return controlla_salute(indirizzo, opzioni).has_value();
}

}  // namespace tarno::connessione
