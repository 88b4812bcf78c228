/*
 * Builds the menu as plain data and turns a chosen item's id back into an action. The two
 * directions meet only in the id strings: barra_menu and voci_recenti write them and azione_menu
 * reads them, so an id changed on one side has to change on the other. Submenus, separators and
 * the disabled empty-list item map to no action. Nothing is stored between calls.
 */
#include "tarno/menu/barra.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "tarno/caratteri/ascii.hpp"
#include "tarno/menu/testi.hpp"

namespace tarno::menu {
namespace {

using piattaforma::VoceMenu;

VoceMenu voce(LinguaApp l, std::size_t numero, std::string id, std::string acceleratore = {}) {
  VoceMenu v;
  v.testo = std::string(testo(l, numero));
  v.id = std::move(id);
  v.acceleratore = std::move(acceleratore);
  return v;
}

VoceMenu separatore() {
  VoceMenu v;
  v.tipo = VoceMenu::Tipo::Separatore;
  return v;
}

VoceMenu sottomenu(std::string testo, std::string id, std::vector<VoceMenu> figli) {
  VoceMenu v;
  v.tipo = VoceMenu::Tipo::Sottomenu;
  v.testo = std::move(testo);
  v.id = std::move(id);
  v.figli = std::move(figli);
  return v;
}

struct Semplice {
  std::string_view id;
  Comando comando;
};
// Ids are compared whole and case counts. An item added to barra_menu with a plain id asks for
// nothing until it has a row here.
constexpr std::array<Semplice, 10> SEMPLICI = {{
    {"apri", Comando::apri},
    {"svuota_recenti", Comando::svuota_recenti},
    {"mostra", Comando::mostra},
    {"esci", Comando::esci},
    {"schermo_intero", Comando::schermo_intero},
    {"ricarica", Comando::ricarica},
    {"pagina", Comando::pagina},
    {"aggiornamenti", Comando::aggiornamenti},
    {"svuota_cache", Comando::svuota_cache},
    {"versione", Comando::versione},
}};

}  // namespace

std::vector<VoceMenu> barra_menu(LinguaApp l) {
  // The format "3mf" gives the text "3MF" and the id "esporta:3mf"; the id keeps the lower case
  // because azione_menu compares it exactly.
  std::vector<VoceMenu> esporta;
  for (auto formato : FORMATI_ESPORTAZIONE) {
    VoceMenu v;
    v.testo = caratteri::maiuscolo(formato);
    v.id = std::string(PREFISSO_ESPORTA) + std::string(formato);
    esporta.push_back(std::move(v));
  }
  std::vector<VoceMenu> file = {
      voce(l, testi::APRI, "apri", "CmdOrCtrl+O"),
      sottomenu(std::string(testo(l, testi::RECENTI)), std::string(ID_RECENTI), {}),
      separatore(),
      sottomenu(std::string(testo(l, testi::ESPORTA_COME)), {}, std::move(esporta)),
      voce(l, testi::MOSTRA, "mostra"),
      separatore(),
      voce(l, testi::ESCI, "esci"),
  };
  std::vector<VoceMenu> vista = {
      voce(l, testi::SCHERMO_INTERO, "schermo_intero", "F11"),
      voce(l, testi::RICARICA, "ricarica", "F5"),
  };
  std::vector<VoceMenu> aiuto = {
      voce(l, testi::PAGINA, "pagina"),
      voce(l, testi::AGGIORNAMENTI, "aggiornamenti"),
      voce(l, testi::SVUOTA_CACHE, "svuota_cache"),
      separatore(),
      voce(l, testi::INFORMAZIONI, "versione"),
  };
  std::vector<VoceMenu> barra;
  barra.push_back(sottomenu(std::string(testo(l, testi::MENU_FILE)), {}, std::move(file)));
  barra.push_back(sottomenu(std::string(testo(l, testi::MENU_VISTA)), {}, std::move(vista)));
  barra.push_back(sottomenu(std::string(testo(l, testi::MENU_AIUTO)), {}, std::move(aiuto)));
  return barra;
}

std::vector<VoceMenu> voci_recenti(const Recenti& recenti, LinguaApp l) {
  std::vector<VoceMenu> voci;
  if (recenti.voci.empty()) {
    auto vuoto = voce(l, testi::NESSUN_FILE, "recenti_vuoto");
    vuoto.attiva = false;
    voci.push_back(std::move(vuoto));
    return voci;
  }
  // The id carries the entry's position in this copy of the list, so the items have to be rebuilt
  // after a change, or "recente:1" could point at another entry.
  for (std::size_t i = 0; i < recenti.voci.size(); ++i) {
    VoceMenu v;
    v.testo = nome_voce(recenti.voci[i].percorso);
    v.id = std::string(PREFISSO_RECENTE) + std::to_string(i);
    voci.push_back(std::move(v));
  }
  voci.push_back(separatore());
  voci.push_back(voce(l, testi::SVUOTA_ELENCO, "svuota_recenti"));
  return voci;
}

std::optional<AzioneMenu> azione_menu(std::string_view id) {
  if (id.starts_with(PREFISSO_RECENTE)) {
    auto numero = id.substr(PREFISSO_RECENTE.size());
    if (numero.starts_with('+')) numero.remove_prefix(1);
    // from_chars takes digits only (no sign, no space) and reports an overflow.
    std::uint64_t n = 0;
    // Parsing has to reach the end of the text: "+7" gives 7, while "7x" stops early, "++7" still
    // starts with a plus after one is removed, and an empty number is refused.
    const auto [fine, errore] = std::from_chars(numero.data(), numero.data() + numero.size(), n);
    if (numero.empty() || errore != std::errc{} || fine != numero.data() + numero.size()) return std::nullopt;
    // The number is not checked against the list here; apri_recente answers recente_sconosciuto
    // for one beyond its end.
    return ApriRecente{n};
  }
  if (id.starts_with(PREFISSO_ESPORTA)) {
    const auto formato = id.substr(PREFISSO_ESPORTA.size());
    const auto it = std::ranges::find(FORMATI_ESPORTAZIONE, formato);
    if (it == FORMATI_ESPORTAZIONE.end()) return std::nullopt;
    // Returns the view held by the constant array, not `formato`, which points into the caller's
    // id and would dangle once that text is gone.
    return Esporta{*it};
  }
  for (const auto& s : SEMPLICI)
    if (s.id == id) return s.comando;
  return std::nullopt;
}

// The format goes between the single quotes unescaped, so it has to be one of
// FORMATI_ESPORTAZIONE, which hold only letters and digits.
std::string script_esporta(std::string_view formato) {
  return "window.Esporta && window.Esporta.avvia('" + std::string(formato) + "')";
}

}  // namespace tarno::menu
