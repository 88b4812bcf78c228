/*
 * Carries a page's command call from request to answer. Preflights, wrong methods and refused
 * commands are answered at once; for the rest the body is read, decoded into an Invocazione and
 * given to the command, on the callback's thread or on the pool. The command's Esito then becomes
 * a Risposta, with the same CORS headers as the error answers.
 */
#include "tarno/shell/canale.hpp"

#include "tarno/shell/comandi.hpp"
#include "tarno/shell/servizi.hpp"

namespace tarno::shell {
namespace {

using piattaforma::Risposta;

// With `replace`, invalid UTF-8 in a string becomes U+FFFD; the default handler would make dump
// throw.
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
  r.tipo = "application/json";
  // The text is wrapped as a JSON string, so the page receives it quoted and escaped, not as bare
  // words.
  auto corpo = Json(std::string(testo)).dump(-1, ' ', false, JSON_SICURO);
  r.corpo.assign(corpo.begin(), corpo.end());
  intestazioni_cors(r, origine);
  return r;
}

Risposta da_esito(Esito esito, const std::optional<std::string>& origine) {
  if (!esito) return testo_json(400, esito.error(), origine);
  Risposta r;
  if (auto* byte = std::get_if<Byte>(&*esito)) {
    r.tipo = "application/octet-stream";
    r.corpo = std::move(*byte);
  } else if (auto* testo = std::get_if<JsonTesto>(&*esito)) {
    r.tipo = "application/json";
    // Already serialised, so it is copied as it stands; a dump would quote it a second time.
    r.corpo.assign(testo->testo.begin(), testo->testo.end());
  } else {
    r.tipo = "application/json";
    auto* json = std::get_if<Json>(&*esito);
    // A command that succeeds without a value (std::monostate) answers the JSON null.
    auto corpo = json ? json->dump(-1, ' ', false, JSON_SICURO) : std::string("null");
    r.corpo.assign(corpo.begin(), corpo.end());
  }
  intestazioni_cors(r, origine);
  return r;
}

bool corpo_grezzo(const piattaforma::Intestazioni& h) {
  for (const auto& [nome, valore] : h)
    if (nome == "content-type") return valore.starts_with("application/octet-stream");
  return false;
}

}  // namespace

void Canale::ricevi(std::shared_ptr<piattaforma::RichiestaComando> richiesta) {
  const auto& c = richiesta->chiamata();
  // Answered before admission: the browser sends the real POST with these headers only once the
  // preflight has allowed them.
  if (c.metodo == "OPTIONS") {
    Risposta r;
    r.stato = 204;
    intestazioni_cors(r, c.origine);
    r.intestazioni.emplace_back("access-control-allow-methods", "POST");
    r.intestazioni.emplace_back("access-control-allow-headers", "content-type, tarno-chiave, tarno-formato");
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
  // Used below without a null check, so it relies on admission having turned away names that are
  // not in the table.
  const Comando* comando = trova_comando(c.comando);
  // The captured share keeps the request alive until the body arrives; `this` is a plain pointer,
  // so the channel must outlive the callback.
  richiesta->leggi_corpo([this, richiesta, comando](std::expected<Byte, std::string> corpo) {
    const auto& c = richiesta->chiamata();
    if (!corpo) {
      richiesta->rispondi(testo_json(400, "corpo non leggibile", c.origine));
      return;
    }
    Invocazione inv{c.comando, Json{}, c.intestazioni, c.etichetta_finestra};
    if (corpo_grezzo(c.intestazioni)) {
      inv.corpo = std::move(*corpo);
    } else {
      // An empty body counts as {}, so commands without arguments need none. With exceptions off,
      // malformed text parses to a discarded value, which fails is_object just as "[1]" does.
      auto json = corpo->empty() ? Json::object()
                                 : Json::parse(corpo->begin(), corpo->end(), nullptr, false);
      if (!json.is_object()) {
        richiesta->rispondi(testo_json(400, "corpo non valido per " + c.comando, c.origine));
        return;
      }
      inv.corpo = std::move(json);
    }
    if (comando->esecuzione == Esecuzione::Sincrona) {
      richiesta->rispondi(da_esito(comando->esegui(servizi_, inv), c.origine));
      return;
    }
    // The task may outlive this callback, so it owns the arguments and fetches the origin again
    // through its own share of the request. It is mutable because commands take the invocation by
    // non-const reference.
    lavoratori_.invia([this, richiesta, comando, inv = std::move(inv)]() mutable {
      richiesta->rispondi(da_esito(comando->esegui(servizi_, inv), richiesta->chiamata().origine));
    });
  });
}

}  // namespace tarno::shell
