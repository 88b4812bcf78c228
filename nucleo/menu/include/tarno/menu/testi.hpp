// The native texts: every text the shell shows natively (menu, message boxes, dialogs), in the
// four languages. Pure data and pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tarno/menu/lingua.hpp"

namespace tarno::menu {

inline constexpr std::size_t NUMERO_TESTI = 28;

// The numbers of the texts that other subsystems show. Texts 17 and 24 are the product name in
// every language; 18, 21 and 27 hold the placeholder "{v}" for a version.
namespace testi {
inline constexpr std::size_t APRI = 1, RECENTI = 2, NESSUN_FILE = 3, SVUOTA_ELENCO = 4,
                             ESPORTA_COME = 5, MOSTRA = 6, ESCI = 7, SCHERMO_INTERO = 9,
                             RICARICA = 10, INFORMAZIONI = 12, AGGIORNAMENTI = 13, SVUOTA_CACHE = 14,
                             PAGINA = 15, MODELLI_3D = 16, NOME_PRODOTTO = 17,
                             NUOVA_VERSIONE = 18, INSTALLA = 19, PIU_TARDI = 20,
                             ULTIMA_VERSIONE = 21, AGGIORNAMENTI_FALLITI = 22, CACHE_SVUOTATA = 23,
                             TITOLO_AVVISO = 24, CALCOLO_FINITO = 25, NON_DA_FILE = 26,
                             AGGIORNA_IL_SISTEMA = 27;
inline constexpr std::size_t MENU_FILE = 0, MENU_VISTA = 8, MENU_AIUTO = 11;
}  // namespace testi

inline constexpr std::string_view SEGNAPOSTO_VERSIONE = "{v}";

// Text `numero` (0 to NUMERO_TESTI - 1) in `lingua`, UTF-8; empty for any other number. Text 6
// names the system's file manager, so its wording belongs to the system the shell is built for.
std::string_view testo(LinguaApp lingua, std::size_t numero) noexcept;

// `testo` with every "{v}" replaced by `versione` when one is given (left as it is otherwise).
std::string con_versione(std::string_view testo, std::optional<std::string_view> versione);

}  // namespace tarno::menu
