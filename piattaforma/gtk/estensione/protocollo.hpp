// What the UI process and the shell's extension in the page's web process say to each other.
// Plain C++, shared by both sides; internal to piattaforma/gtk. The values the page's scripts
// share come from the page protocol (tarno/protocollo.hpp), named here as the extension uses them.
//
//   PRONTA  page → view, no parameters: the extension runs in this page's process (sent when
//           the page is created, and again by every new process that serves the view).
//   LEGGI   view → page, parameters "(st)" id and byte count, one descriptor open for reading at
//           offset 0: the extension reads exactly that many bytes into a new ArrayBuffer and hands
//           it to the top document's invocation function under the id. Replies LETTO "(b)" once
//           the read ended: true when the bytes are whole in the page's memory.
//   SCRIVI  view → page, parameters "(st)" deposit id and byte count, one descriptor open for
//           writing: the extension writes the bytes the top document deposited under the id,
//           drops the deposit and replies RISPOSTA "(s)": empty on success, else the reason.
//   LASCIA  view → page, parameters "(s)" deposit id: the command that named the deposit answered
//           without writing it; the extension drops it. No reply.
#pragma once

#include <string_view>

#include "tarno/protocollo.hpp"

namespace tarno::piattaforma::gtk::protocollo {

inline constexpr const char* PRONTA = "tarno:pronta";
inline constexpr const char* LEGGI = "tarno:leggi";
inline constexpr const char* SCRIVI = "tarno:scrivi";
inline constexpr const char* RISPOSTA = "tarno:scritto";
inline constexpr const char* LETTO = "tarno:letto";
inline constexpr const char* LASCIA = "tarno:lascia";
inline constexpr const char* PARAMETRI = "(st)";

// The global under which the extension offers its functions to the top document of the viewer's
// origin, for the invocation script alone: that script takes it and deletes it before any of the
// page's own scripts runs.
inline constexpr const char* NOME_GLOBALE = tarno::protocollo::GLOBALE_DISCO.data();
inline constexpr const char* ATTENDI = tarno::protocollo::DISCO_ATTENDI.data();
inline constexpr const char* DEPOSITA = tarno::protocollo::DISCO_DEPOSITA.data();
inline constexpr const char* LASCIA_DEPOSITO = tarno::protocollo::DISCO_LASCIA.data();

// How long a read not yet claimed or a claim not yet served is kept (a deposit has no lapse).
inline constexpr unsigned DURATA_S = tarno::protocollo::DURATA_CONSEGNA_S;

}  // namespace tarno::piattaforma::gtk::protocollo
