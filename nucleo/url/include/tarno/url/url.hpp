// URL parsing and serialisation after the WHATWG URL Standard (the "basic URL parser" without
// state override), with domain-to-ASCII through libidn2.
//
// Every function here is pure: no state, no locale, safe to call from any thread at once.
// A `Url` is a plain value; concurrent reads of one object are safe, writes are not.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::url {

// Why an input is not a URL. Only the parser's failures are listed; validation errors that the
// standard lets through are not reported.
enum class Errore {
  SchemaMancante,   // relative input without a usable base
  HostMancante,     // a special URL with an empty host, or credentials with no host
  HostNonValido,    // a forbidden code point in the host
  DominioNonValido, // domain-to-ASCII refused the host
  IPv4NonValido,    // the host ends in a number but is no IPv4 address
  IPv6NonValido,    // a bracketed host that is no IPv6 address
  PortaNonValida,   // a port with a non-digit, or above 65535
};

// A short Italian description of `e`, for diagnostics.
std::string_view descrizione(Errore e);

class Url;

// Parses `input` (UTF-8; invalid sequences count as U+FFFD) against `base` when given.
std::expected<Url, Errore> analizza(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme (ftp 21, http 80, https 443, ws 80, wss 443); none for
// file and every other scheme.
std::optional<std::uint16_t> porta_predefinita(std::string_view scheme);

// True for the special schemes: ftp, file, http, https, ws, wss.
bool speciale(std::string_view scheme);

class Url {
 public:
  // The scheme, lower case, without the ":".
  std::string_view scheme() const { return scheme_; }
  // Percent-encoded as the parser left them; empty when absent.
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  // The serialised host (a lower-case ASCII domain, a dotted IPv4 address, a bracketed IPv6
  // address, an opaque host, or empty), or none.
  std::optional<std::string_view> host() const;
  // The explicit port; a port equal to the scheme's default is never kept.
  std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port, else the scheme's default, else none.
  std::optional<std::uint16_t> porta_effettiva() const;
  // True when the path is one opaque string (for example "mailto:x", "about:blank").
  bool path_opaco() const { return opaco_; }
  // The path segments of a non-opaque path; empty for an opaque path.
  const std::vector<std::string>& segmenti() const { return segmenti_; }
  // The raw query and fragment, without "?" and "#"; none when absent.
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  // What the URL API of browsers exposes under the same names.
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment
  std::string href() const;
  // The serialised origin: scheme://host[:port] for http, https, ws, wss and ftp; the origin
  // of the inner URL for blob (when that is http or https); "null" for everything else.
  std::string origine() const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class Analizzatore;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  bool ha_host_ = false;
  std::optional<std::uint16_t> port_;
  bool opaco_ = false;
  std::string path_opaco_;
  std::vector<std::string> segmenti_;
  std::string query_;
  bool ha_query_ = false;
  std::string fragment_;
  bool ha_fragment_ = false;
};

// The serialised origin of the absolute address `indirizzo` (Url::origine: "null" for an opaque
// origin), or "" when it is no URL. Every process of the shell that compares a document's origin
// with the viewer's asks here.
std::string origine_di(std::string_view indirizzo);

// The local path that a file URL names: the percent-decoded path. None for any other scheme and
// for a name that would decode to a NUL or a separator inside one segment. One source file per
// system:
//   Linux: the host must be empty or "localhost" (a network share has no local path here).
//   Windows: "file:///C:/a/b" is C:\a\b; any other host names a network share,
//     "file://server/share/a" is \\server\share\a; a ":" inside a name (a file's stream) and a
//     name that does not decode to UTF-8 give none.
std::optional<std::filesystem::path> percorso_locale(const Url& u);

// Domain to ASCII as the URL Standard runs it (not strict): UTS #46 ToASCII, non-transitional,
// CheckBidi and CheckJoiners on, CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off; then
// an empty result or a forbidden domain code point is a failure. `dominio` is UTF-8. Non-ASCII
// labels go through libidn2, which refuses a few labels that UTS #46 admits (IDNA2008 symbols,
// hyphen rules, Unicode 15.1 mappings): tests/nucleo/url/README.md lists them.
std::expected<std::string, Errore> dominio_in_ascii(std::string_view dominio);

}  // namespace tarno::url
