/*
 * Derives the viewer's addresses from the configured base and decides what happens to an address a
 * web view wants to open. The decisions are layered: classifica gives the general class,
 * classifica_documento tightens it for a top-level document, decidi chooses between them by moment
 * and frame, and secondo turns the class into the answer. The comparisons with the viewer parse
 * the base themselves, so a base that does not parse matches nothing and raises no error there.
 */
#include "tarno/regole/regole.hpp"

#include "tarno/impostazioni.hpp"

namespace tarno::regole {

namespace {

std::expected<url::Url, Errore> risolvi(std::string_view relativo, const Impostazioni& imp, Errore errore) {
  auto base = base_visore(imp);
  // A bad base keeps its own error; `errore` is only for a relative address that does not resolve.
  if (!base) return base;
  auto u = url::analizza(relativo, &*base);
  if (!u) return std::unexpected(errore);
  return std::move(*u);
}

// The path serialised as a sequence of "/segment" (a non-opaque path), else the opaque path.
bool path_inizia_con(const url::Url& a, const url::Url& b) {
  if (a.path_opaco() || b.path_opaco()) return false;
  // The base's path ends in "/", so for "/app/" the path "/app/viewer" matches while "/app" and
  // "/application" do not.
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
  // Whole hosts are compared, so another subdomain does not match, and neither does an address
  // without a host.
  return h && (*h == imp.host[0] || *h == imp.host[1]);
}

Navigazione classifica(const url::Url& a, const Impostazioni& imp) {
  // The shell's own packaged pages, in either form the engine reports them.
  if (a.scheme() == SCHEMA_RISORSE && a.host() == "localhost") return Navigazione::Interna;
  if (!imp.host_risorse.empty() && (a.scheme() == "http" || a.scheme() == "https") &&
      a.host() == imp.host_risorse)
    return Navigazione::Interna;
  // Must precede the site rule: with the base on one of the maker's hosts, a viewer address can
  // fit both and would go to the browser.
  if (nel_visore(a, imp)) return Navigazione::Interna;
  if (a.scheme() == "blob" || a.scheme() == "about") return Navigazione::Interna;
  if (sito_consentito(a, imp)) return Navigazione::NelBrowser;
  return Navigazione::Bloccata;
}

namespace {

// The top-level document's class: `classifica`, but a blob: document only of the viewer's or the
// startup page's origin, and no about: document at all.
Navigazione classifica_documento(const url::Url& a, const Impostazioni& imp) {
  const auto classe = classifica(a, imp);
  if (classe != Navigazione::Interna) return classe;
  if (a.scheme() == "about") return Navigazione::Bloccata;
  if (a.scheme() != "blob") return classe;
  auto interno = url::analizza(a.pathname());
  if (!interno) return Navigazione::Bloccata;
  if (interno->scheme() == SCHEMA_RISORSE && interno->host() == "localhost") return classe;
  const auto origine = origine_visore(imp);
  // If the base does not parse there is no origin to match, and the blob: document is refused.
  return origine && interno->origine() == *origine ? classe : Navigazione::Bloccata;
}

Decisione secondo(Navigazione classe, const url::Url& u, bool gesto) {
  switch (classe) {
    case Navigazione::Interna: return {true, std::nullopt, false};
    case Navigazione::NelBrowser: return {false, u.href(), !gesto};
    case Navigazione::Bloccata: break;
  }
  // The default Decisione neither proceeds nor hands anything over, which is the silent refusal.
  return {};
}

}  // namespace

Decisione decidi(const Passo& p, const Impostazioni& imp) {
  auto u = url::analizza(p.indirizzo);
  switch (p.momento) {
    case Momento::NuovaFinestra:
      if (u && (nel_visore(*u, imp) || sito_consentito(*u, imp))) return {false, u->href(), !p.gesto};
      return {};
    case Momento::Documento:
      return {u && classifica_documento(*u, imp) == Navigazione::Interna, std::nullopt, false};
    case Momento::Risposta:
      // The gesture is passed as false whatever the step says, so a hand-over at a response always
      // counts towards the caller's limit.
      return u ? secondo(classifica_documento(*u, imp), *u, false) : Decisione{};
    case Momento::Navigazione:
      break;
  }
  // Stands before the check on `u`, so a sub-frame proceeds even when its address does not parse.
  if (p.cornice == Cornice::Secondaria) return {true, std::nullopt, false};
  if (!u) return {};
  if (p.cornice == Cornice::Principale) return secondo(classifica_documento(*u, imp), *u, p.gesto);
  // The frame is unknown: only what leaves the window is decided now.
  if (!p.gesto) return {true, std::nullopt, false};
  // Uses the wider classifica because the frame may be a sub-frame: about: and blob: addresses
  // proceed here and are narrowed later if they become the window's document.
  return secondo(classifica(*u, imp), *u, true);
}

}  // namespace tarno::regole
