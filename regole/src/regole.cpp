/*
 * Derives the viewer's addresses from the configured base and sorts the addresses a web view asks
 * for into shown inside, handed to the browser or refused. Resolution, origin and the containment
 * test all start from base_visore, while the browser and display texts are made from the
 * configured string without parsing.
 */
#include "tarno/regole/regole.hpp"

#include "tarno/impostazioni.hpp"

namespace tarno::regole {

namespace {

// A base that does not parse keeps its own error; `errore` is returned only when the relative part
// fails to resolve.
std::expected<url::Url, Errore> risolvi(std::string_view relativo, const Impostazioni& imp, Errore errore) {
  auto base = base_visore(imp);
  if (!base) return base;
  auto u = url::analizza(relativo, &*base);
  if (!u) return std::unexpected(errore);
  return std::move(*u);
}

// The path serialised as a sequence of "/segment" (a non-opaque path), else the opaque path.
bool path_inizia_con(const url::Url& a, const url::Url& b) {
  if (a.path_opaco() || b.path_opaco()) return false;
  // The parsed base ends in "/", so the match stops at a segment boundary: with "/app/", "/app/x"
  // passes while "/apple" and a bare "/app" do not.
  return a.pathname().starts_with(b.pathname());
}

}  // namespace

Impostazioni impostazioni_build() {
  return Impostazioni{impostazioni::BASE_VISORE, impostazioni::HOST_CONSENTITI};
}

std::string_view testo(Errore e) {
  switch (e) {
    case Errore::BaseNonValida: return "base del visore non valida";
    case Errore::IndirizzoVisore: return "indirizzo del visore";
    case Errore::IndirizzoSalute: return "indirizzo di salute";
  }
  return "base del visore non valida";
}

std::expected<url::Url, Errore> base_visore(const Impostazioni& imp) {
  // The slash keeps the last segment during resolution: "api/health" against "/app/" gives
  // "/app/api/health", but against "/app" it would give "/api/health".
  auto u = url::analizza(std::string(imp.base) + "/");
  if (!u) return std::unexpected(Errore::BaseNonValida);
  return std::move(*u);
}

std::expected<url::Url, Errore> indirizzo_visore(const Impostazioni& imp) {
  return risolvi("viewer?desktop=1", imp, Errore::IndirizzoVisore);
}

std::expected<url::Url, Errore> indirizzo_salute(const Impostazioni& imp) {
  return risolvi("api/health", imp, Errore::IndirizzoSalute);
}

std::expected<std::string, Errore> origine_visore(const Impostazioni& imp) {
  auto base = base_visore(imp);
  if (!base) return std::unexpected(base.error());
  return base->origine();
}

std::string indirizzo_browser(const Impostazioni& imp) { return std::string(imp.base) + "/viewer"; }

std::string_view indirizzo_mostrato(const Impostazioni& imp) {
  std::string_view b = imp.base;
  if (b.starts_with("https://")) b.remove_prefix(8);
  return b;
}

bool nel_visore(const url::Url& a, const Impostazioni& imp) {
  const auto b = base_visore(imp);
  if (!b) return false;
  return a.scheme() == b->scheme() && a.host() == b->host() &&
         a.porta_effettiva() == b->porta_effettiva() && path_inizia_con(a, *b);
}

bool sito_consentito(const url::Url& a, const Impostazioni& imp) {
  if (a.scheme() != "https" || a.port() || !a.username().empty()) return false;
  const auto h = a.host();
  return h && (*h == imp.host[0] || *h == imp.host[1]);
}

Navigazione classifica(const url::Url& a, const Impostazioni& imp) {
  // The shell's own packaged pages, in either form the engine reports them.
  if (a.scheme() == SCHEMA_RISORSE && a.host() == "localhost") return Navigazione::Interna;
  if ((a.scheme() == "http" || a.scheme() == "https") && a.host() == HOST_RISORSE)
    return Navigazione::Interna;
  // Must precede sito_consentito: an address under the base may also be on a permitted host and
  // would otherwise go to the browser.
  if (nel_visore(a, imp)) return Navigazione::Interna;
  if (a.scheme() == "blob" || a.scheme() == "about") return Navigazione::Interna;
  if (sito_consentito(a, imp)) return Navigazione::NelBrowser;
  return Navigazione::Bloccata;
}

}  // namespace tarno::regole
