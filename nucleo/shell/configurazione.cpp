#include "tarno/shell/configurazione.hpp"

#include "tarno/impostazioni.hpp"
#include "tarno/web/risorse.hpp"

namespace tarno::shell {

std::string descrizione() {
  return std::string("Tarno 3D Viewer — guscio desktop del visore 3D di ") +
         std::string(impostazioni::HOST_CONSENTITI[0]);
}

// connect-src names only the command scheme: on this platform the channel has no loopback HTTP
// origin, so the startup page can reach nothing but the shell's commands.
std::string politica_sicurezza(std::string_view chiave) {
  std::string script = "'self'";
  for (auto h : web::hash_script(chiave)) script += " " + std::string(h);
  return "default-src 'self'; script-src " + script +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data:"
         "; connect-src " + std::string(protocollo::ORIGINE_COMANDI);
}

std::optional<piattaforma::Risposta> risposta_risorsa(const std::string& percorso) {
  auto r = web::risorsa(percorso);
  if (!r) return std::nullopt;
  piattaforma::Risposta risposta;
  risposta.tipo = std::string(r->tipo);
  risposta.corpo.assign(r->contenuto.begin(), r->contenuto.end());
  risposta.intestazioni.emplace_back("cache-control", "no-store");
  risposta.intestazioni.emplace_back("x-content-type-options", "nosniff");
  if (percorso.ends_with(".html"))
    risposta.intestazioni.emplace_back("content-security-policy", politica_sicurezza(percorso));
  return risposta;
}

std::string script_avvio() {
  return "window." + std::string(protocollo::GLOBALE_GUSCIO) + " = Object.freeze({ versione: '" +
         std::string(impostazioni::VERSIONE) + "' });\n" + std::string(web::script_ponte());
}

Ammissione::Esito Ammissione::decidi(std::string_view comando, std::string_view finestra,
                                     const std::optional<std::string>& origine) const {
  const Comando* c = trova_comando(comando);
  if (!c) return Esito::Sconosciuta;
  if (finestra != ETICHETTA_PRINCIPALE) return Esito::Rifiutata;
  // No Origin, or the opaque "null" of a sandboxed or data: frame, is never admitted.
  if (!origine || origine->empty() || *origine == "null") return Esito::Rifiutata;
  const std::string_view attesa =
      c->pagine == Pagine::Locali ? std::string_view(origine_locale) : std::string_view(origine_remota);
  return *origine == attesa ? Esito::Ammessa : Esito::Rifiutata;
}

}  // namespace tarno::shell
