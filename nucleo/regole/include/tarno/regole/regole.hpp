// The viewer address rules: the viewer's base address, the addresses derived from it, and the
// class of every address a web view wants to open.
//
// Pure functions: no state, nothing read at run time; callable from any thread at once. The
// settings come in as a value, so tests can use other values than the build's.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarno/url/url.hpp"

namespace tarno::regole {

// What to do with an address a web view wants to open.
enum class Navigazione {
  Interna,     // show it inside the shell's web view
  NelBrowser,  // the maker's site outside the viewer: hand it to the default browser
  Bloccata,    // refuse it silently
};

struct Impostazioni {
  std::string_view base;                  // BASE_VISORE: absolute https, a path, no trailing "/"
  std::array<std::string_view, 2> host;   // HOST_CONSENTITI: with the www prefix, then without
  // The host under which the backend in use reports the shell's own pages as http(s) addresses
  // (lower case); empty when it has none, as on Linux, where that name is any local server's.
  std::string_view host_risorse = {};
};

// The build's values (BASE_VISORE, HOST_CONSENTITI); no asset host: the backend gives its own.
Impostazioni impostazioni_build();

// The shell's asset scheme: its pages are SCHEMA_RISORSE://localhost/… in every backend.
inline constexpr std::string_view SCHEMA_RISORSE = "tarno";

// A failure to build the viewer's addresses; fatal at start-up.
enum class Errore {
  BaseNonValida,     // the base does not parse
  IndirizzoVisore,   // "viewer?desktop=1" does not resolve against it
  IndirizzoSalute,   // "api/health" does not resolve against it
};

// The product's text for `e`: "base del visore non valida", "indirizzo del visore",
// "indirizzo di salute".
std::string_view testo(Errore e);

// The base with one "/" appended, parsed; parsed anew at every call.
std::expected<url::Url, Errore> base_visore(const Impostazioni& imp);
// "viewer?desktop=1" and "api/health" resolved against the parsed base.
std::expected<url::Url, Errore> indirizzo_visore(const Impostazioni& imp);
std::expected<url::Url, Errore> indirizzo_salute(const Impostazioni& imp);
// The serialised origin of the parsed base: the only origin whose pages may call the shell's
// remote commands.
std::expected<std::string, Errore> origine_visore(const Impostazioni& imp);

// The page opened in the default browser: the base followed by "/viewer" (plain text).
std::string indirizzo_browser(const Impostazioni& imp);
// The base without its leading "https://", for display.
std::string_view indirizzo_mostrato(const Impostazioni& imp);

// The address lies under the viewer base: same scheme, host and effective port, and a path
// that starts with the base's path. Credentials, query and fragment play no part.
bool nel_visore(const url::Url& a, const Impostazioni& imp);
// The address is plain https on one of the maker's hosts: no explicit port, no user name.
bool sito_consentito(const url::Url& a, const Impostazioni& imp);
// The class of an address; the first rule that matches decides.
Navigazione classifica(const url::Url& a, const Impostazioni& imp);

// ---- The window's decisions ------------------------------------------------------------------
//
// Every decision the main window takes about an address goes through `decidi`. The engine asks
// at these moments:
enum class Momento {
  Navigazione,    // before a navigation's request is sent
  Risposta,       // at the response of the window's top-level document, before it is shown
  Documento,      // a top-level document the engine made without a response (about:blank) has
                  // just replaced the previous one
  NuovaFinestra,  // a page asked for a new window (a link with a target, window.open)
};
// Which document a navigation concerns, when the engine can tell at that moment.
enum class Cornice { Principale, Secondaria, Ignota };

struct Passo {
  Momento momento = Momento::Navigazione;
  std::string_view indirizzo;
  Cornice cornice = Cornice::Ignota;  // looked at for Navigazione only
  bool gesto = false;                 // the user's own input started it
};

struct Decisione {
  bool procedi = false;  // let it happen (keep the document, for Documento); never a new window
  // An address for the user's default browser (serialised), or nothing.
  std::optional<std::string> nel_browser;
  // The hand-over was not started by the user's own input: the caller lets at most one such
  // hand-over through every few seconds.
  bool senza_gesto = false;
};

// Pure; any thread. The rules, in order:
//   - a new window is never created: an address under the viewer or on the maker's site
//     (`nel_visore`, `sito_consentito`) goes to the browser;
//   - a sub-frame is the page's own matter: it proceeds;
//   - the top-level document, where it is known (Principale, Risposta, Documento), is
//     `classifica` with two narrowings, because nothing of another origin may become the
//     window's document: a blob: document only when its origin is the viewer's or the startup
//     page's, and no about: document at all (about:blank takes the origin of whoever navigated
//     to it, which the address does not tell);
//   - with the frame unknown at Navigazione, a navigation the user started is decided at once as
//     the top-level document's when it leaves the window (a click on a maker's link opens the
//     browser without any request), and any other one proceeds, to be decided exactly at its
//     response or, without one, once it is the document;
//   - `NelBrowser` means cancel and hand the address to the browser, except for Documento (the
//     document is refused, nothing is handed over). An address that does not parse is refused.
Decisione decidi(const Passo& passo, const Impostazioni& imp);

}  // namespace tarno::regole
