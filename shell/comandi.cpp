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
  auto voce = files::cache_trova(*chiave, s.cartella_cache);
  if (!voce) return std::unexpected(std::string(files::testo_errore_cache_leggi(voce.error())));
  if (voce->byte > protocollo::RISPOSTA_IN_MEMORIA_MAX)
    return FileSuDisco{voce->percorso, voce->byte, true, files::testo_errore_cache_leggi(files::ErroreCacheLeggi::assente),
                       true, files::VALORE_MAX_BYTE, [percorso = voce->percorso] { files::cache_usata(percorso); }};
  auto byte = files::cache_leggi(*chiave, s.cartella_cache);
  if (!byte) return std::unexpected(std::string(files::testo_errore_cache_leggi(byte.error())));
  return std::move(*byte);
}

// Starts on the UI thread; the disk work never runs there.
void cache_scrivi(Servizi& s, Invocazione&& inv, Seguito seguito) {
  auto chiave = intestazione_usabile(inv, protocollo::INTESTAZIONE_CHIAVE);
  if (const auto* oltre = std::get_if<CorpoNonTenuto>(&inv.corpo)) {
    // Only the size is known, and it is beyond any value: the checks answer, the last one at latest.
    static_assert(files::VALORE_MAX_BYTE < piattaforma::CORPO_MAX);
    const auto controllo =
        files::cache_controlla(chiave ? std::optional<std::string_view>(*chiave) : std::nullopt, oltre->byte);
    seguito.rispondi(std::unexpected(std::string(
        files::testo_errore_cache_scrivi(controllo ? files::ErroreCacheScrivi::troppo_grande : controllo.error()))));
    return;
  }
  if (auto* deposito = std::get_if<Deposito>(&inv.corpo)) {
    // The bytes stay in the page's process, which writes them into the entry's temporary file;
    // the rest of the atomic write and the maintenance follow on the pool.
    auto voce = files::cache_prepara(chiave ? std::optional<std::string_view>(*chiave) : std::nullopt,
                                     deposito->byte, s.cartella_cache);
    if (!voce) {
      seguito.rispondi(std::unexpected(std::string(files::testo_errore_cache_scrivi(voce.error()))));
      return;
    }
    seguito.rispondi(ScritturaDaPagina{*deposito, files::percorso_temporaneo(*voce),
                                       [voce = *voce, cartella = s.cartella_cache](bool scritto) -> Esito {
                                         auto esito = files::cache_completa(voce, scritto, cartella);
                                         if (!esito)
                                           return std::unexpected(std::string(files::testo_errore_cache_scrivi(esito.error())));
                                         return std::monostate{};
                                       }});
    return;
  }
  // The whole command off the UI thread, checks first as ever: a value of up to 512 MiB is
  // written and flushed there, and the answer follows once it is on the disk. The writes run one
  // at a time in the order the calls arrived, as they did on the UI thread: of two calls for one
  // key the later one's value stays, however large the earlier one.
  std::shared_ptr<const Byte> corpo;
  if (auto* byte = std::get_if<Byte>(&inv.corpo)) corpo = std::make_shared<const Byte>(std::move(*byte));
  seguito.in_ordine.invia([chiave = std::move(chiave), corpo = std::move(corpo), cartella = s.cartella_cache,
                            rispondi = std::move(seguito.rispondi)] {
    auto esito = files::cache_scrivi(chiave ? std::optional<std::string_view>(*chiave) : std::nullopt,
                                     corpo ? std::optional(std::span<const std::uint8_t>(*corpo)) : std::nullopt,
                                     cartella);
    if (!esito)
      rispondi(std::unexpected(std::string(files::testo_errore_cache_scrivi(esito.error()))));
    else
      rispondi(std::monostate{});
  });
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

// The bytes stayed in the page's process: once the user has chosen, the sibling is prepared on the
// pool, the page's process writes into it, and the rename (or the clean-up) follows on the pool.
void salva_modello_depositato(Servizi& s, const Deposito& deposito, const std::optional<std::string>& formato,
                              Seguito seguito) {
  const auto controllato = files::controlla_salvataggio_altrove(
      formato ? std::optional<std::string_view>(*formato) : std::nullopt, deposito.byte);
  if (!controllato) {
    seguito.rispondi(std::unexpected(std::string(files::testo_errore_salva(controllato.error()))));
    return;
  }
  const auto proposte = files::proposte_salvataggio(*controllato, s.intake.percorso_corrente());
  s.piattaforma.dialogo_salva(
      {proposte.nome_filtro, proposte.estensione, proposte.cartella, proposte.nome_file},
      [deposito, formato = *controllato, seguito = std::move(seguito)](std::optional<std::filesystem::path> scelto) mutable {
        if (!scelto) {
          seguito.rispondi(Json(false));
          return;
        }
        seguito.lavoratori.invia([deposito, formato, scelto = std::move(*scelto), rispondi = std::move(seguito.rispondi)] {
          const auto preparato = files::prepara_salvataggio(scelto);
          if (!preparato) {
            rispondi(std::unexpected(std::string(files::testo_errore_salva(files::ErroreSalva::ScritturaNonRiuscita))));
            return;
          }
          rispondi(ScritturaDaPagina{deposito, preparato->file, [preparato = *preparato, formato](bool scritto) -> Esito {
                                       const auto esito = files::completa_salvataggio(preparato, scritto, formato);
                                       if (!esito) return std::unexpected(std::string(files::testo_errore_salva(esito.error())));
                                       return Json(true);
                                     }});
        });
      });
}

// The format and body are checked at once; the dialog then runs on the UI thread without
// holding anything, and the write goes to the pool once the user has chosen.
void salva_modello(Servizi& s, Invocazione&& inv, Seguito seguito) {
  const auto formato = intestazione_usabile(inv, protocollo::INTESTAZIONE_FORMATO);
  if (auto* deposito = std::get_if<Deposito>(&inv.corpo)) {
    salva_modello_depositato(s, *deposito, formato, std::move(seguito));
    return;
  }
  if (const auto* oltre = std::get_if<CorpoNonTenuto>(&inv.corpo)) {
    // The format is judged as ever; bytes the shell never held cannot be written, so no dialog
    // asks where to put them.
    const auto controllato = files::controlla_salvataggio_altrove(
        formato ? std::optional<std::string_view>(*formato) : std::nullopt, oltre->byte);
    seguito.rispondi(std::unexpected(std::string(
        files::testo_errore_salva(controllato ? files::ErroreSalva::ScritturaNonRiuscita : controllato.error()))));
    return;
  }
  auto* corpo = std::get_if<Byte>(&inv.corpo);
  const auto controllato = files::controlla_salvataggio(
      formato ? std::optional<std::string_view>(*formato) : std::nullopt, corpo);
  if (!controllato) {
    seguito.rispondi(std::unexpected(std::string(files::testo_errore_salva(controllato.error()))));
    return;
  }
  const auto proposte = files::proposte_salvataggio(*controllato, s.intake.percorso_corrente());
  auto byte = std::make_shared<const Byte>(std::move(*corpo));
  s.piattaforma.dialogo_salva(
      {proposte.nome_filtro, proposte.estensione, proposte.cartella, proposte.nome_file},
      [byte, seguito = std::move(seguito)](std::optional<std::filesystem::path> scelto) mutable {
        if (!scelto) {
          seguito.rispondi(Json(false));
          return;
        }
        seguito.lavoratori.invia([byte, scelto = std::move(*scelto), rispondi = std::move(seguito.rispondi)] {
          if (files::salva_sostituendo(scelto, files::riempi_con(*byte)))
            rispondi(Json(true));
          else
            rispondi(std::unexpected(std::string(files::testo_errore_salva(files::ErroreSalva::ScritturaNonRiuscita))));
        });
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
