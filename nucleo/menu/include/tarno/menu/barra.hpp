// The native menu bar as data: its items in the user's language, the recent-files submenu's
// items, what a chosen item's id asks for, and the scripts the menu evaluates in the page.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarno/menu/lingua.hpp"
#include "tarno/menu/recenti.hpp"
#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::menu {

// The formats of the export submenu, in menu order; the item text is the format upper-cased.
inline constexpr std::array<std::string_view, 5> FORMATI_ESPORTAZIONE = {"stl", "obj", "ply", "3mf", "glb"};

inline constexpr std::string_view ID_RECENTI = "recenti";
inline constexpr std::string_view PREFISSO_RECENTE = "recente:";
inline constexpr std::string_view PREFISSO_ESPORTA = "esporta:";

// File / Vista / Aiuto with their items, ids, separators and accelerators; the "recenti" submenu
// is empty (the recent-files items are added by MenuRecenti).
std::vector<piattaforma::VoceMenu> barra_menu(LinguaApp lingua);

// The items of the "recenti" submenu for `recenti`: one per entry ("recente:" + its number, the
// file's name), a separator and "svuota_recenti"; for an empty list the one disabled item
// "recenti_vuoto".
std::vector<piattaforma::VoceMenu> voci_recenti(const Recenti& recenti, LinguaApp lingua);

// What a chosen item asks for.
enum class Comando : std::uint8_t {
  apri, svuota_recenti, mostra, esci, schermo_intero, ricarica, pagina, aggiornamenti,
  svuota_cache, versione,
};
struct ApriRecente {
  std::uint64_t numero = 0;
  bool operator==(const ApriRecente&) const = default;
};
struct Esporta {
  std::string_view formato;  // one of FORMATI_ESPORTAZIONE
  bool operator==(const Esporta&) const = default;
};
using AzioneMenu = std::variant<Comando, ApriRecente, Esporta>;

// The action of item id `id`, or nothing for an id that asks for nothing: "recente:" + an
// unsigned decimal number (one leading "+" allowed; no other sign, no empty number, no overflow
// of 64 bits), "esporta:" + an export format exactly in lower case, or one of the plain ids.
std::optional<AzioneMenu> azione_menu(std::string_view id);

// The scripts evaluated in the main window's page; each tests for its globals itself.
std::string script_esporta(std::string_view formato);
inline constexpr std::string_view SCRIPT_RICARICA =
    "window.TarnoPonte && window.TarnoPonte.ricarica ? window.TarnoPonte.ricarica() : location.reload()";

}  // namespace tarno::menu
