// Putting a verified package in place, the system's way (one file per system, chosen in CMake).
// Threads: any thread; the caller serialises puts and clean-ups of one install.
#pragma once

#include <expected>

#include "tarno/updates/aggiornatore.hpp"

namespace tarno::updates {

// Whether the running program can take an update at all (NonInstallato otherwise): known before
// anything is downloaded.
std::expected<void, Guasto> posa_possibile(const ImpostazioniAggiornatore& imp);

// Puts `pacchetto`, whose signature holds for `versione`, in place, or makes ready what puts it in
// place once the shell has ended. On failure the install is as it was.
std::expected<Installata, Guasto> posa(const ImpostazioniAggiornatore& imp, const Versione& versione,
                                       FileTemporaneo pacchetto);

// Removes what puts cut short by a kill left behind. Only while no put of this install runs.
void pulisci_posa(const ImpostazioniAggiornatore& imp);

}  // namespace tarno::updates
