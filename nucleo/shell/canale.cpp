#include "tarno/shell/canale.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <utility>

#include "tarno/caratteri/ascii.hpp"
#include "tarno/caratteri/esadecimale.hpp"
#include "tarno/casuale/casuale.hpp"
#include "tarno/shell/comandi.hpp"
#include "tarno/shell/servizi.hpp"
#include "tarno/trasporto/trasporto.hpp"

namespace tarno::shell {
namespace {

using piattaforma::Risposta;

constexpr auto JSON_SICURO = nlohmann::ordered_json::error_handler_t::replace;

void intestazioni_cors(Risposta& r, const std::optional<std::string>& origine) {
  r.intestazioni.emplace_back("cache-control", "no-store");
  // The exact caller, never "*"; an absent or opaque origin gets no grant at all.
  if (origine && !origine->empty() && *origine != "null") {
    r.intestazioni.emplace_back("access-control-allow-origin", *origine);
    r.intestazioni.emplace_back("vary", "Origin");
  }
}

Risposta testo_json(int stato, std::string_view testo, const std::optional<std::string>& origine) {
  Risposta r;
  r.stato = stato;
  r.tipo = std::string(protocollo::TIPO_JSON);
  auto corpo = Json(std::string(testo)).dump(-1, ' ', false, JSON_SICURO);
  r.corpo.assign(corpo.begin(), corpo.end());
  intestazioni_cors(r, origine);
  return r;
}

// The invocation function says with this request header that its document can take bytes
// into its own memory (the shell's extension runs there and handed it its functions).
bool pagina_con_memoria(const piattaforma::Chiamata& c) {
  for (const auto& [nome, valore] : c.intestazioni)
    if (nome == protocollo::INTESTAZIONE_MEMORIA) return valore == "1";
  return false;
}

// UI thread for a file that reaches the page (only synchronous commands answer one); any thread
// otherwise.
Risposta da_esito(Esito esito, const piattaforma::Chiamata& c, trasporto::Trasporto& trasporto) {
  const auto& origine = c.origine;
  if (!esito) return testo_json(400, esito.error(), origine);
  if (auto* file = std::get_if<FileSuDisco>(&*esito)) {
    // The module of model bytes chooses the road: the answer's body, the page's memory, or a File
    // the engine reads from disk.
    auto consegnata = trasporto.verso_pagina(std::move(*file), c.etichetta_finestra, pagina_con_memoria(c));
    if (!consegnata) return testo_json(400, consegnata.error(), origine);
    Risposta r;
    r.tipo = std::string(consegnata->tipo);
    r.corpo = std::move(consegnata->corpo);
    intestazioni_cors(r, origine);
    return r;
  }
  if (std::holds_alternative<Scrittura>(*esito))  // only as the answer of a write's outcome
    return testo_json(500, "scrittura senza fine", origine);
  Risposta r;
  if (auto* byte = std::get_if<Byte>(&*esito)) {
    // Commands answer at most RISPOSTA_IN_MEMORIA_MAX bytes this way; larger files go as above.
    r.tipo = std::string(protocollo::TIPO_GREZZO);
    r.corpo = std::move(*byte);
  } else if (auto* testo = std::get_if<JsonTesto>(&*esito)) {
    r.tipo = std::string(protocollo::TIPO_JSON);
    r.corpo.assign(testo->testo.begin(), testo->testo.end());
  } else {
    r.tipo = std::string(protocollo::TIPO_JSON);
    auto* json = std::get_if<Json>(&*esito);
    auto corpo = json ? json->dump(-1, ' ', false, JSON_SICURO) : std::string("null");
    r.corpo.assign(corpo.begin(), corpo.end());
  }
  intestazioni_cors(r, origine);
  return r;
}

std::string_view intestazione(const piattaforma::Intestazioni& h, std::string_view nome) {
  for (const auto& [n, valore] : h)
    if (n == nome) return valore;
  return {};
}

// A raw body is one whose media type is protocollo::TIPO_GREZZO. Media types are
// case-insensitive; parameters after ";" and the whitespace around the type play no part.
bool corpo_grezzo(const piattaforma::Intestazioni& h) {
  std::string_view tipo = intestazione(h, "content-type");
  tipo = tipo.substr(0, tipo.find(';'));
  const auto inizio = tipo.find_first_not_of(" \t");
  if (inizio == std::string_view::npos) return false;
  tipo = tipo.substr(inizio, tipo.find_last_not_of(" \t") + 1 - inizio);
  return caratteri::uguali_senza_maiuscole(tipo, protocollo::TIPO_GREZZO);
}

bool corpo_depositato(const piattaforma::Intestazioni& h) {
  return intestazione(h, "content-type").starts_with(protocollo::TIPO_DEPOSITO);
}

// The byte count a request announces: INTESTAZIONE_BYTE a decimal count without sign; nothing
// when it is missing or malformed.
std::optional<std::uint64_t> byte_annunciati(const piattaforma::Intestazioni& h) {
  const auto byte = intestazione(h, protocollo::INTESTAZIONE_BYTE);
  std::uint64_t n = 0;
  const auto [fine, errore] = std::from_chars(byte.data(), byte.data() + byte.size(), n);
  if (byte.empty() || errore != std::errc{} || fine != byte.data() + byte.size()) return std::nullopt;
  return n;
}

// The deposit a request names: INTESTAZIONE_DEPOSITO 32 lower-case hex digits and the announced
// count; nothing when either is missing or malformed.
std::optional<Deposito> deposito(const piattaforma::Intestazioni& h) {
  const auto id = intestazione(h, protocollo::INTESTAZIONE_DEPOSITO);
  if (!caratteri::id_valido(id)) return std::nullopt;
  const auto n = byte_annunciati(h);
  if (!n) return std::nullopt;
  // INTESTAZIONE_INIZIO: exactly the first min(n, INIZIO_DEPOSITO_MAX) bytes in lower-case hex.
  const auto inizio = intestazione(h, protocollo::INTESTAZIONE_INIZIO);
  if (inizio.size() != 2 * std::min<std::uint64_t>(*n, protocollo::INIZIO_DEPOSITO_MAX)) return std::nullopt;
  const auto cifra = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  Byte primi;
  for (std::size_t i = 0; i < inizio.size(); i += 2) {
    const int alta = cifra(inizio[i]), bassa = cifra(inizio[i + 1]);
    if (alta < 0 || bassa < 0) return std::nullopt;
    primi.push_back(static_cast<std::uint8_t>(alta * 16 + bassa));
  }
  return Deposito{std::string(id), *n, std::move(primi)};
}

// The call carries the run's secret in INTESTAZIONE_INVOCAZIONE, compared in constant time.
bool firmata(const piattaforma::Intestazioni& h, std::string_view segreto) {
  if (segreto.empty()) return false;
  for (const auto& [nome, valore] : h) {
    if (nome != protocollo::INTESTAZIONE_INVOCAZIONE) continue;
    if (valore.size() != segreto.size()) return false;
    unsigned char diversi = 0;
    for (std::size_t i = 0; i < valore.size(); ++i)
      diversi |= static_cast<unsigned char>(valore[i] ^ segreto[i]);
    return diversi == 0;
  }
  return false;
}

}  // namespace

piattaforma::Piattaforma& Canale::servizi_piattaforma(Servizi& servizi) { return servizi.piattaforma; }

void Canale::ricevi(std::shared_ptr<piattaforma::RichiestaComando> richiesta) {
  const auto& c = richiesta->chiamata();
  if (c.metodo == "OPTIONS") {
    Risposta r;
    r.stato = 204;
    intestazioni_cors(r, c.origine);
    r.intestazioni.emplace_back("access-control-allow-methods", "POST");
    r.intestazioni.emplace_back("access-control-allow-headers", protocollo::INTESTAZIONI_AMMESSE);
    richiesta->rispondi(std::move(r));
    return;
  }
  if (c.metodo != "POST") {
    richiesta->rispondi(testo_json(405, "metodo non ammesso", c.origine));
    return;
  }
  switch (ammissione_.decidi(c.comando, c.etichetta_finestra, c.origine)) {
    case Ammissione::Esito::Sconosciuta:
      richiesta->rispondi(testo_json(404, "comando sconosciuto", c.origine));
      return;
    case Ammissione::Esito::Rifiutata:
      richiesta->rispondi(testo_json(403, "comando non consentito", c.origine));
      return;
    case Ammissione::Esito::Ammessa:
      break;
  }
  if (!firmata(c.intestazioni, segreto_)) {
    richiesta->rispondi(testo_json(403, "comando non consentito", c.origine));
    return;
  }
  const Comando* comando = trova_comando(c.comando);
  // A raw body announced beyond what the channel reads is never read: the command judges it by
  // its size, in its own order of checks.
  if (const auto annunciati = byte_annunciati(c.intestazioni);
      corpo_grezzo(c.intestazioni) && annunciati && *annunciati > piattaforma::CORPO_MAX) {
    esegui(richiesta, *comando, {c.comando, CorpoNonTenuto{*annunciati}, c.intestazioni, c.etichetta_finestra});
    return;
  }
  richiesta->leggi_corpo([this, richiesta, comando](std::expected<Byte, std::string> corpo) {
    const auto& c = richiesta->chiamata();
    // A raw body that could not be read cannot be handed on. A JSON body that could not be read
    // (too large, cut off) carries no usable argument: the command's own checks say so, in the
    // command's order, and a command without arguments runs whatever the body was.
    if (!corpo && (corpo_grezzo(c.intestazioni) || corpo_depositato(c.intestazioni))) {
      richiesta->rispondi(testo_json(400, "corpo non leggibile", c.origine));
      return;
    }
    Invocazione inv{c.comando, Json{}, c.intestazioni, c.etichetta_finestra};
    if (corpo_depositato(c.intestazioni)) {
      auto d = deposito(c.intestazioni);
      // Only the commands the page protocol lists take a deposit; the page's process drops any
      // other (rispondi).
      if (!d || !prende_deposito(c.comando)) {
        rispondi(richiesta, std::unexpected("corpo non valido per " + c.comando));
        return;
      }
      inv.corpo = std::move(*d);
    } else if (corpo_grezzo(c.intestazioni)) {
      inv.corpo = std::move(*corpo);
    } else if (!corpo || corpo->empty()) {
      inv.corpo = Json::object();
    } else {
      // Any JSON value, or none when the text is not JSON: the argument decoding refuses what is
      // not an object holding the command's keys, after the command's earlier checks.
      inv.corpo = Json::parse(corpo->begin(), corpo->end(), nullptr, false);
    }
    esegui(richiesta, *comando, std::move(inv));
  });
}

void Canale::esegui(const std::shared_ptr<piattaforma::RichiestaComando>& richiesta, const Comando& comando,
                    Invocazione inv) {
  if (comando.esecuzione == Esecuzione::Differita) {
    // Deferred commands answer JSON, an error or a write from the page's process, never a file
    // hand-over: any thread will do.
    comando.avvia(servizi_, std::move(inv), Seguito{lavoratori_, in_ordine_, [this, richiesta](Esito esito) {
                                              rispondi(richiesta, std::move(esito));
                                            }});
    return;
  }
  if (comando.esecuzione == Esecuzione::Sincrona) {
    rispondi(richiesta, comando.esegui(servizi_, inv));
    return;
  }
  lavoratori_.invia([this, richiesta, fn = comando.esegui, inv = std::move(inv)]() mutable {
    rispondi(richiesta, fn(servizi_, inv));
  });
}

void Canale::rispondi(const std::shared_ptr<piattaforma::RichiestaComando>& richiesta, Esito esito) {
  const bool scrive = esito && std::holds_alternative<Scrittura>(*esito);
  // A command that answers without writing the bytes its request deposited in the page's process
  // (its checks refused, the user cancelled) has the page's process drop them now.
  if (const auto& c = richiesta->chiamata(); !scrive && corpo_depositato(c.intestazioni)) {
    if (auto d = deposito(c.intestazioni)) trasporto_.lascia(c.etichetta_finestra, std::move(*d));
  }
  if (scrive) {
    auto s = std::get<Scrittura>(std::move(*esito));
    trasporto_.verso_file(richiesta->chiamata().etichetta_finestra, std::move(s.verso),
                          [this, richiesta, risultato = std::move(s.esito)](std::expected<void, std::string> fatto) {
                            richiesta->rispondi(da_esito(risultato(std::move(fatto)), richiesta->chiamata(), trasporto_));
                          });
    return;
  }
  richiesta->rispondi(da_esito(std::move(esito), richiesta->chiamata(), trasporto_));
}

}  // namespace tarno::shell
