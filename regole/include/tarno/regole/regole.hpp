// The viewer address rules: the viewer's base address, the addresses derived from it, and the
// class of every address a web view wants to open.
//
// Pure functions: no state, nothing read at run time; callable from any thread at once. The
// settings come in as a value, so tests can use other values than the build's.
#pragma once

#include <array>
#include <expected>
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
};

// The build's values (BASE_VISORE, HOST_CONSENTITI).
Impostazioni impostazioni_build();

// The shell's asset scheme and the host under which the engine may report its pages.
inline constexpr std::string_view SCHEMA_RISORSE = "tarno";
inline constexpr std::string_view HOST_RISORSE = "tarno.localhost";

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

}  // namespace tarno::regole
