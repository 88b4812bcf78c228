// The shell's HTTP client: one GET with its redirects followed hop by hop (`ottieni`), and on it the
// server health check behind the `verifica_connessione` command: one GET to the health address,
// true exactly when the server answers 2xx with a JSON object whose "status" is "ok".
//
// Threads: `ottieni`, `verifica_salute` and `controlla_salute` may run on any number of threads at
// once; each call builds its own HTTP handles and shares nothing with other calls (no connection,
// TLS session or DNS cache survives a call). They block for at most their total time (plus a few
// milliseconds of housekeeping), so call them from a worker thread, never from the UI thread.
//
// Start-up: libcurl's process-wide set-up must exist before the first call. The program holds one
// `AmbienteCurl` for its whole life (construct it in main before any worker thread starts; destroy
// it after the last call has returned).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tarno::connessione {

// libcurl's process-wide set-up (curl_global_init) and tear-down (curl_global_cleanup).
// Construct one on the main thread at start-up, before any thread calls into this library, and
// keep it alive until every call has returned. Nested instances are allowed (libcurl counts them),
// but only the first one's construction and the last one's destruction do any work, and neither
// may race with a running check. Not copyable, not movable.
class AmbienteCurl {
 public:
  // Throws std::runtime_error when libcurl cannot be set up (the shell cannot start without it).
  AmbienteCurl();
  ~AmbienteCurl();
  AmbienteCurl(const AmbienteCurl&) = delete;
  AmbienteCurl& operator=(const AmbienteCurl&) = delete;
};

// The client settings of the check. Fixed: nothing here is configurable at run time.
inline constexpr std::chrono::milliseconds TEMPO_CONNESSIONE{5000};  // TCP + TLS handshake
inline constexpr std::chrono::milliseconds TEMPO_TOTALE{8000};  // the whole exchange, redirects
                                                                 // and body included
inline constexpr int MASSIMO_RINVII = 10;                       // redirects followed in a row
inline constexpr int MASSIMA_PROFONDITA_JSON = 128;             // nesting levels of the answer
inline constexpr std::size_t MASSIMO_CORPO = 1024 * 1024;       // bytes of body accepted

// "TarnoViewerDesktop/<product version>".
std::string agente_utente();

struct Opzioni {
  // Test/demo builds only; both empty in release builds. When both are set, requests whose host is
  // exactly `host_ca_prova` (ASCII case aside) trust the PEM certificate(s) at `ca_prova` instead
  // of the system store; every other host, redirect targets included, keeps the system store.
  // The caller passes impostazioni::CA_PROVA and the viewer base's host as the URL spells it
  // (e.g. "localhost", "127.0.0.1", "[::1]").
  std::string ca_prova;
  std::string host_ca_prova;
};

// Why a check did not find the server healthy. For diagnostics and tests; the page only ever
// sees false.
enum class Guasto {
  Client,            // libcurl could not build a handle or take an option
  Indirizzo,         // the address (or a redirect target) is no usable http(s) URL
  Connessione,       // name resolution or the TCP connection failed
  Tls,               // handshake, certificate or host-name verification failed
  TempoScaduto,      // the connect timeout or the total timeout ran out
  TroppiRinvii,      // more than MASSIMO_RINVII redirects in a row
  StatoHttp,         // a final status outside 200-299 (its body is not read)
  CorpoTroppoGrande, // the body exceeds MASSIMO_CORPO
  Trasferimento,     // any other failure while sending or receiving
  JsonNonValido,     // not exactly one JSON value (trailing whitespace aside), or too deep
  NonInSalute,       // valid JSON, but no object with "status" equal to the string "ok"
};

std::string_view descrizione(Guasto g);

// The limits of one GET. The defaults are the health check's.
struct Limiti {
  std::chrono::milliseconds connessione = TEMPO_CONNESSIONE;  // TCP + TLS handshake of each hop
  std::chrono::milliseconds totale = TEMPO_TOTALE;  // every hop, redirects and body included
  // When both are positive: the transfer fails (TempoScaduto) once it has moved fewer than
  // `velocita_minima` bytes per second for `tempo_lento` in a row.
  long velocita_minima = 0;
  std::chrono::seconds tempo_lento{0};
  int rinvii = MASSIMO_RINVII;                   // redirects followed in a row
  std::uint64_t massimo_corpo = MASSIMO_CORPO;   // bytes of the final body accepted
  bool solo_https = false;  // refuse http for the address and every redirect target (Indirizzo)
  // A stop requested here ends the transfer within about a second (Trasferimento).
  std::stop_token fermo;
};

// Receives the body of the final 2xx answer piece by piece, in order; false stops the transfer
// (Trasferimento). Runs on the calling thread. Nothing of a redirect's or an error's body is read.
using Ricevitore = std::function<bool(std::string_view pezzo)>;

// One GET of `indirizzo`, redirects (301, 302, 303, 307, 308) followed one hop at a time, each hop
// trusting what `opzioni` says for its own host, TLS always verified. Succeeds once the final
// answer's body has been handed to `ricevi` whole. Never throws.
std::expected<void, Guasto> ottieni(const std::string& indirizzo, const Opzioni& opzioni,
                                    const Limiti& limiti, const Ricevitore& ricevi) noexcept;

// The health check with the reason of a failure. Never throws.
std::expected<void, Guasto> controlla_salute(const std::string& indirizzo,
                                             const Opzioni& opzioni = {}) noexcept;

// The health check as the page sees it: true when the server answered healthy, false on every
// failure. Never throws.
bool verifica_salute(const std::string& indirizzo, const Opzioni& opzioni = {}) noexcept;

// The answer rule alone: `corpo` is one JSON value (trailing whitespace allowed, nesting at most
// MASSIMA_PROFONDITA_JSON levels) that is an object whose member "status" is the string "ok".
// With duplicate members the last one counts. Never recurses on the input's nesting.
std::expected<void, Guasto> valuta_corpo(std::string_view corpo) noexcept;

}  // namespace tarno::connessione
