// The one table of the shell's commands. Each command's own logic lives with its subsystem;
// the entries here decode the arguments and turn internal errors into the page's texts.
#include "tarno/shell/comandi.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "tarno/connessione/connessione.hpp"
#include "tarno/files/avanzamento.hpp"
#include "tarno/files/salvataggio.hpp"
#include "tarno/files/scrittura.hpp"
#include "tarno/menu/testi.hpp"
#include "tarno/shell/canale.hpp"
#include "tarno/shell/servizi.hpp"

namespace tarno::shell {
namespace {

std::string errore_argomento(const Invocazione& inv, std::string_view chiave) {
  return "argomento non valido: " + std::string(chiave) + " per " + inv.comando;
}

Esito apri_viewer(Servizi& s, Invocazione& inv) {
  auto* finestra = s.piattaforma.finestra(inv.finestra);
  if (!finestra) return std::unexpected("finestra non disponibile");
  if (auto esito = finestra->naviga(s.indirizzi.visore); !esito) return std::unexpected(esito.error());
  return std::monostate{};
}

Esito verifica_connessione(Servizi& s, Invocazione&) {
  if (auto gia = s.prima_verifica.prendi()) return Json(*gia);
  return Json(connessione::controlla_salute(s.indirizzi.salute, s.opzioni_connessione).has_value());
}

Esito file_in_attesa(Servizi& s, Invocazione&) { return Json(s.intake.file_in_attesa()); }

Esito contenuto_file(Servizi& s, Invocazione& inv) {
  auto gettone = argomento_intero(inv, "gettone");
  if (!gettone) return std::unexpected(gettone.error());
  // Beyond what is answered in memory the file stays on disk; the engine reads it.
  auto contenuto = s.intake.contenuto_file(*gettone, protocollo::RISPOSTA_IN_MEMORIA_MAX);
  if (!contenuto) return std::unexpected(std::string(testo_errore_contenuto(contenuto.error())));
  return std::visit([](auto& c) -> Risultato { return std::move(c); }, *contenuto);
}

Esito nessun_percorso(Servizi& s, Invocazione&) {
  s.intake.nessun_percorso();
  return std::monostate{};
}

Esito recenti_elenco(Servizi& s, Invocazione&) {
  return JsonTesto{s.recenti.recenti_elenco().json};
}

Esito apri_recente(Servizi& s, Invocazione& inv) {
  auto numero = argomento_intero(inv, "numero");
  if (!numero) return std::unexpected(numero.error());
  auto percorso = s.recenti.apri_recente(*numero);
  if (!percorso) return std::unexpected(std::string(menu::testo_errore_recenti(percorso.error())));
  s.intake.consegna_file({std::move(*percorso)}, Azione::Apri);
  return std::monostate{};
}

Esito cache_leggi(Servizi& s, Invocazione& inv) {
  auto chiave = argomento_testo(inv, "chiave");
  if (!chiave) return std::unexpected(chiave.error());
  const auto assente = std::string(files::testo_errore_cache_leggi(files::ErroreCacheLeggi::assente));
  auto voce = files::cache_trova(*chiave, s.cartella_cache);
  if (!voce) return std::unexpected(assente);
  // The entry opened once: whatever road the module takes, the page's bytes come from this open file.
  auto aperto = trasporto::apri_da_leggere(voce->percorso, files::VALORE_MAX_BYTE);
  if (!aperto) return std::unexpected(assente);
  return FileSuDisco{std::move(*aperto), true, assente, [percorso = voce->percorso] { files::cache_usata(percorso); }};
}

namespace {
std::optional<std::string_view> vista(const std::optional<std::string>& testo) {
  return testo ? std::optional<std::string_view>(*testo) : std::nullopt;
}
}  // namespace

// Starts on the UI thread; the disk work never runs there. Check → prepare → fill → complete:
// the checks here, the rest in the module's one queue of writes, in the order the calls arrived,
// so that of two calls for one key the later one's value stays, however large the earlier one.
void cache_scrivi(Servizi& s, Invocazione&& inv, Seguito seguito) {
  auto chiave = intestazione_usabile(inv, protocollo::INTESTAZIONE_CHIAVE);
  if (const auto* oltre = std::get_if<CorpoNonTenuto>(&inv.corpo)) {
    // Only the size is known, and it is beyond any value: the checks answer, the last one at latest.
    static_assert(files::VALORE_MAX_BYTE < piattaforma::CORPO_MAX);
    const auto controllo = files::cache_controlla(vista(chiave), oltre->byte);
    seguito.rispondi(std::unexpected(std::string(
        files::testo_errore_cache_scrivi(controllo ? files::ErroreCacheScrivi::troppo_grande : controllo.error()))));
    return;
  }
  trasporto::VersoFile verso;
  std::optional<std::uint64_t> byte;
  if (auto* deposito = std::get_if<Deposito>(&inv.corpo)) {
    byte = deposito->byte;
    verso.byte = *deposito;
  } else if (auto* corpo = std::get_if<Byte>(&inv.corpo)) {
    byte = corpo->size();
    verso.byte = std::make_shared<const Byte>(std::move(*corpo));
  } else {
    verso.byte = std::shared_ptr<const Byte>();
  }
  // The checks first, as ever (key, body, size), so that a refused call never waits on the queue.
  if (const auto controllo = files::cache_controlla(vista(chiave), byte); !controllo) {
    seguito.rispondi(std::unexpected(std::string(files::testo_errore_cache_scrivi(controllo.error()))));
    return;
  }
  verso.prepara = [chiave = std::move(chiave), byte, cartella = s.cartella_cache]()
      -> std::expected<trasporto::Preparato, std::string> {
    auto voce = files::cache_prepara(vista(chiave), byte, cartella);
    if (!voce) return std::unexpected(std::string(files::testo_errore_cache_scrivi(voce.error())));
    return trasporto::Preparato{
        std::move(voce->temporaneo.file),
        [voce = voce->voce, temporaneo = voce->temporaneo.percorso, cartella](sistema::FileAperto& file,
                                                                             bool riempito)
            -> std::expected<void, std::string> {
          auto esito = files::cache_completa(voce, temporaneo, file, riempito, cartella);
          if (!esito) return std::unexpected(std::string(files::testo_errore_cache_scrivi(esito.error())));
          return {};
        }};
  };
  seguito.rispondi(Scrittura{std::move(verso), [](std::expected<void, std::string> esito) -> Esito {
                               if (!esito) return std::unexpected(std::move(esito.error()));
                               return std::monostate{};
                             }});
}

Esito avanzamento(Servizi& s, Invocazione& inv) {
  const auto stato = argomento_testo(inv, "stato");
  if (!stato) return std::unexpected(stato.error());
  const auto valore = argomento_numero_facoltativo(inv, "valore");
  if (!valore) return std::unexpected(valore.error());
  const auto finito = argomento_booleano(inv, "finito");
  if (!finito) return std::unexpected(finito.error());
  auto* finestra = s.piattaforma.finestra(inv.finestra);
  if (!finestra) return std::monostate{};
  const auto indicatore = files::indicatore(*stato, *valore);
  using A = piattaforma::Finestra::Avanzamento;
  finestra->imposta_avanzamento(indicatore.stato == files::StatoIndicatore::Normale          ? A::Normale
                                : indicatore.stato == files::StatoIndicatore::Indeterminato ? A::Indeterminato
                                                                                            : A::Nessuno,
                                indicatore.valore);
  // Only a clear "no" tells that the user is elsewhere; a window that cannot say is left alone.
  if (*finito) {
    if (const auto fuoco = finestra->ha_il_fuoco(); fuoco && !*fuoco) {
      s.piattaforma.notifica(std::string(menu::testo(s.lingua, menu::testi::TITOLO_AVVISO)),
                             std::string(menu::testo(s.lingua, menu::testi::CALCOLO_FINITO)));
      finestra->richiedi_attenzione();
    }
  }
  return std::monostate{};
}

// The format and body are checked at once; the dialog then runs on the UI thread without
// holding anything, and once the user has chosen, the write goes to the module's queue: the
// sibling of the chosen file is created there, filled (from the body held here, or by the page's
// process from its deposit) and renamed onto the target.
void salva_modello(Servizi& s, Invocazione&& inv, Seguito seguito) {
  const auto formato = intestazione_usabile(inv, protocollo::INTESTAZIONE_FORMATO);
  if (const auto* oltre = std::get_if<CorpoNonTenuto>(&inv.corpo)) {
    // The format is judged as ever; bytes the shell never held cannot be written, so no dialog
    // asks where to put them.
    const auto controllato = files::controlla_salvataggio_altrove(vista(formato), oltre->byte);
    seguito.rispondi(std::unexpected(std::string(
        files::testo_errore_salva(controllato ? files::ErroreSalva::ScritturaNonRiuscita : controllato.error()))));
    return;
  }
  std::expected<std::string, files::ErroreSalva> controllato;
  trasporto::VersoFile verso;
  if (auto* deposito = std::get_if<Deposito>(&inv.corpo)) {
    // Only the count and the first bytes are known here: a glb's header is judged on those before
    // the dialog, and again on what was written.
    controllato = files::controlla_salvataggio_altrove(vista(formato), deposito->byte, deposito->inizio);
    verso.byte = *deposito;
  } else {
    auto* corpo = std::get_if<Byte>(&inv.corpo);
    controllato = files::controlla_salvataggio(vista(formato), corpo);
    if (controllato) verso.byte = std::make_shared<const Byte>(std::move(*corpo));
  }
  if (!controllato) {
    seguito.rispondi(std::unexpected(std::string(files::testo_errore_salva(controllato.error()))));
    return;
  }
  const auto proposte = files::proposte_salvataggio(*controllato, s.intake.percorso_corrente());
  s.piattaforma.dialogo_salva(
      {proposte.nome_filtro, proposte.estensione, proposte.cartella, proposte.nome_file},
      [verso = std::move(verso), formato = *controllato,
       seguito = std::move(seguito)](std::optional<std::filesystem::path> scelto) mutable {
        if (!scelto) {
          seguito.rispondi(Json(false));
          return;
        }
        verso.prepara = [scelto = std::move(*scelto), formato]() -> std::expected<trasporto::Preparato, std::string> {
          auto preparato = files::prepara_salvataggio(scelto);
          if (!preparato) return std::unexpected(std::string(files::testo_errore_salva(files::ErroreSalva::ScritturaNonRiuscita)));
          return trasporto::Preparato{
              std::move(preparato->file),
              [p = std::move(preparato->salvataggio), formato](sistema::FileAperto& file, bool riempito)
                  -> std::expected<void, std::string> {
                const auto esito = files::completa_salvataggio(p, file, riempito, formato);
                if (!esito) return std::unexpected(std::string(files::testo_errore_salva(esito.error())));
                return {};
              }};
        };
        seguito.rispondi(Scrittura{std::move(verso), [](std::expected<void, std::string> esito) -> Esito {
                                     if (!esito) return std::unexpected(std::move(esito.error()));
                                     return Json(true);
                                   }});
      });
}

// Sorted by name, so that lookup is a binary search; names compare byte for byte.
constexpr std::array TABELLA = {
    Comando{"apri_recente", Pagine::Remote, Esecuzione::Sincrona, &apri_recente},
    Comando{"apri_viewer", Pagine::Locali, Esecuzione::Sincrona, &apri_viewer},
    Comando{"avanzamento", Pagine::Remote, Esecuzione::Sincrona, &avanzamento},
    Comando{"cache_leggi", Pagine::Remote, Esecuzione::Sincrona, &cache_leggi},
    Comando{"cache_scrivi", Pagine::Remote, Esecuzione::Differita, nullptr, &cache_scrivi},
    Comando{"contenuto_file", Pagine::Remote, Esecuzione::Sincrona, &contenuto_file},
    Comando{"file_in_attesa", Pagine::Remote, Esecuzione::Sincrona, &file_in_attesa},
    Comando{"nessun_percorso", Pagine::Remote, Esecuzione::Sincrona, &nessun_percorso},
    Comando{"recenti_elenco", Pagine::Remote, Esecuzione::Sincrona, &recenti_elenco},
    Comando{"salva_modello", Pagine::Remote, Esecuzione::Differita, nullptr, &salva_modello},
    Comando{"verifica_connessione", Pagine::Locali, Esecuzione::Asincrona, &verifica_connessione},
};
static_assert(std::ranges::is_sorted(TABELLA, {}, &Comando::nome));
static_assert(std::ranges::all_of(TABELLA, [](const Comando& c) {
  return c.esecuzione == Esecuzione::Differita ? c.avvia && !c.esegui : c.esegui && !c.avvia;
}));

// The commands the page protocol lets take a deposit are deferred commands of this table, which
// answer the deposit's write; the list names nothing else.
static_assert(std::ranges::all_of(TABELLA, [](const Comando& c) {
  return !prende_deposito(c.nome) || c.esecuzione == Esecuzione::Differita;
}));
static_assert(std::ranges::count_if(TABELLA, [](const Comando& c) { return prende_deposito(c.nome); }) ==
              std::ranges::count(protocollo::COMANDI_CON_DEPOSITO, ' '));

}  // namespace

std::span<const Comando> comandi() { return TABELLA; }

const Comando* trova_comando(std::string_view nome) {
  auto it = std::ranges::lower_bound(TABELLA, nome, {}, &Comando::nome);
  return it != TABELLA.end() && it->nome == nome ? &*it : nullptr;
}

std::string permesso(std::string_view comando, bool consenti) {
  std::string p(consenti ? "allow-" : "deny-");
  for (char c : comando) p += c == '_' ? '-' : c;
  return p;
}

std::expected<std::uint64_t, std::string> argomento_intero(const Invocazione& inv, std::string_view chiave) {
  const auto* json = std::get_if<Json>(&inv.corpo);
  if (!json) return std::unexpected(errore_argomento(inv, chiave));
  auto it = json->find(chiave);
  if (it == json->end() || !it->is_number_unsigned()) return std::unexpected(errore_argomento(inv, chiave));
  return it->get<std::uint64_t>();
}

std::expected<std::string, std::string> argomento_testo(const Invocazione& inv, std::string_view chiave) {
  const auto* json = std::get_if<Json>(&inv.corpo);
  if (!json) return std::unexpected(errore_argomento(inv, chiave));
  auto it = json->find(chiave);
  if (it == json->end() || !it->is_string()) return std::unexpected(errore_argomento(inv, chiave));
  return it->get<std::string>();
}

std::expected<std::optional<double>, std::string> argomento_numero_facoltativo(const Invocazione& inv,
                                                                              std::string_view chiave) {
  const auto* json = std::get_if<Json>(&inv.corpo);
  if (!json) return std::unexpected(errore_argomento(inv, chiave));
  auto it = json->find(chiave);
  if (it == json->end() || it->is_null()) return std::optional<double>();
  if (!it->is_number()) return std::unexpected(errore_argomento(inv, chiave));
  return std::optional(it->get<double>());
}

std::expected<bool, std::string> argomento_booleano(const Invocazione& inv, std::string_view chiave) {
  const auto* json = std::get_if<Json>(&inv.corpo);
  if (!json) return std::unexpected(errore_argomento(inv, chiave));
  auto it = json->find(chiave);
  if (it == json->end() || !it->is_boolean()) return std::unexpected(errore_argomento(inv, chiave));
  return it->get<bool>();
}

std::optional<std::string> intestazione_usabile(const Invocazione& inv, std::string_view nome) {
  for (const auto& [n, valore] : inv.intestazioni) {
    if (n != nome) continue;
    bool visibile = std::ranges::all_of(valore, [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
    return visibile ? std::optional(valore) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tarno::shell
