// The packaged configuration: identity, the startup page's assets with their security policy,
// and the admission of command calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/shell/comandi.hpp"

namespace tarno::shell {

inline constexpr std::string_view ETICHETTA_PRINCIPALE = "main";

// "Tarno 3D Viewer — guscio desktop del visore 3D di " + the maker's host.
std::string descrizione();

// The content-security policy of a packaged page (with its script hash sources).
std::string politica_sicurezza(std::string_view chiave);

// The asset at `percorso` with media type and, for HTML pages, its security policy.
std::optional<piattaforma::Risposta> risposta_risorsa(const std::string& percorso);

// The marker line followed by the bridge script: injected at the start of every document.
std::string script_avvio();

// Who may call what. Decided on facts the page cannot forge: the calling window's label and
// the Origin the engine set. Pure; any thread.
struct Ammissione {
  std::string origine_remota;  // the serialised origin of the viewer base
  // The serialised origin of the shell's packaged pages: the asset scheme's, or https under the
  // backend's asset host where the engine serves them there.
  std::string origine_locale = std::string(protocollo::ORIGINE_RISORSE);
  enum class Esito { Ammessa, Rifiutata, Sconosciuta };
  Esito decidi(std::string_view comando, std::string_view finestra,
               const std::optional<std::string>& origine) const;
};

}  // namespace tarno::shell
