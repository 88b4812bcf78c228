// Model bytes through shared memory with the top document of the viewer's origin: a file read
// into a buffer posted to the page read-only, and a deposit of the page copied into a buffer the
// shell then writes into a file. The disk's work runs off the UI thread.
#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

#include "file_pagina.hpp"
#include "motore.hpp"
#include "tarno/caratteri/esadecimale.hpp"
#include "tarno/protocollo.hpp"
#include "tarno/url/url.hpp"

namespace tarno::piattaforma::webview2 {

using sistema::largo;

std::string avviso_di(std::string_view chiave, std::string_view id) {
  std::string json = "{\"";
  json.append(chiave).append("\":\"").append(id).append("\"}");
  return json;
}

struct MotoreWebView2::Scrittura {
  Com<ICoreWebView2SharedBuffer> buffer;  // released on the UI thread
  BYTE* dati = nullptr;
  std::uint64_t byte = 0;
  sistema::FileAperto file;
  std::function<void(std::expected<void, std::string>)> poi;
};

bool MotoreWebView2::documento_del_visore() const {
  if (!vista_ || legami_.origine_visore.empty()) return false;
  const auto fonte = testo_di(vista_.get(), &ICoreWebView2::get_Source);
  return fonte && url::origine_di(*fonte) == legami_.origine_visore;
}

void MotoreWebView2::avvisa(std::string_view chiave, const std::string& id) {
  if (vista_)
    annota(vista_->PostWebMessageAsJson(largo(avviso_di(chiave, id)).c_str()), "motore web: avviso alla pagina");
}

void MotoreWebView2::scritture_mancate(const std::string& perche) {
  auto scritture = std::move(scritture_);
  scritture_.clear();
  for (auto& [id, s] : scritture) std::exchange(s->poi, nullptr)(std::unexpected(perche));
}

// The page's side answers a deposit at once when it gets the buffer; no answer by now means it
// never will (its script is stuck, or the buffer never reached it). The shared memory goes here
// at once; the page's mapping, if it has one, stays valid until it lets it go.
void MotoreWebView2::scrittura_scaduta(const std::string& id, const std::weak_ptr<Scrittura>& attesa) {
  const auto it = scritture_.find(id);
  if (it == scritture_.end() || it->second != attesa.lock()) return;
  auto s = std::move(it->second);
  scritture_.erase(it);
  s->dati = nullptr;
  annota(s->buffer->Close(), "motore web: chiusura di una memoria condivisa");
  std::exchange(s->poi, nullptr)(std::unexpected(std::string("nessuna risposta")));
}

// The file is read into a shared buffer off the UI thread, then posted read-only to the top
// document under the id; the page's side answers the invocation function's claim with it.
bool MotoreWebView2::porgi_in_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                      std::function<void(bool)> letto) {
  if (!memoria_pagina() || !caratteri::id_valido(id) || !documento_del_visore() || byte == 0 ||
      byte > protocollo::CONTENUTO_MAX_BYTE)
    return false;
  struct Lettura {
    Com<ICoreWebView2SharedBuffer> buffer;  // released on the UI thread
    BYTE* dati = nullptr;
    std::uint64_t byte = 0;
    sistema::FileAperto file;
    std::expected<void, std::string> esito;
  };
  auto l = std::make_shared<Lettura>();
  l->byte = byte;
  l->file = duplica(file);
  if (!l->file ||
      FAILED(annota(ambiente12_->CreateSharedBuffer(byte, l->buffer.uscita()), "motore web: memoria condivisa")) ||
      !l->buffer || FAILED(annota(l->buffer->get_Buffer(&l->dati), "motore web: memoria condivisa")) || !l->dati)
    return false;
  auto fine = [this, vivo = std::weak_ptr<bool>(vivo_), id, letto = std::move(letto)](std::shared_ptr<Lettura> l) {
    auto v = vivo.lock();
    if (!v || !*v) return letto(false);
    const bool riuscita =
        l->esito.has_value() && documento_del_visore() &&
        SUCCEEDED(annota(vista17_->PostSharedBufferToScript(l->buffer.get(), COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY,
                                                            largo(avviso_di(protocollo::MESSAGGIO_LETTURA, id)).c_str()),
                         "motore web: lettura consegnata alla pagina"));
    if (!riuscita && documento_del_visore()) avvisa(protocollo::MESSAGGIO_MANCATA, id);
    letto(riuscita);
  };
  auto posta = legami_.posta;
  auto lavoro = [l = std::move(l), posta, fine = std::move(fine)]() mutable {
    l->esito = leggi_esatti(l->file.get(), l->dati, l->byte);
    l->file = sistema::FileAperto{};
    posta([l = std::move(l), fine = std::move(fine)] { fine(l); });
  };
  if (legami_.in_disparte) legami_.in_disparte(std::move(lavoro));
  else lavoro();
  return true;
}

void MotoreWebView2::lascia_deposito(const std::string& id) {
  if (caratteri::id_valido(id) && documento_del_visore()) avvisa(protocollo::MESSAGGIO_SCARTA, id);
}

// A shared buffer of the deposit's size goes to the top document, which copies its deposit into
// it and answers (su_messaggio); the buffer is then written into the file off the UI thread.
void MotoreWebView2::scrivi_da_memoria(const std::string& id, const sistema::FileAperto& file, std::uint64_t byte,
                                       std::function<void(std::expected<void, std::string>)> poi) {
  if (!memoria_pagina()) return poi(std::unexpected("trasferimento non disponibile"));
  if (!caratteri::id_valido(id) || !documento_del_visore()) return poi(std::unexpected("documento non disponibile"));
  if (scritture_.contains(id)) return poi(std::unexpected("deposito già in scrittura"));
  auto s = std::make_shared<Scrittura>();
  s->byte = byte;
  s->file = duplica(file);
  if (!s->file) return poi(std::unexpected("file non aperto"));
  if (byte == 0) {  // nothing to write; the deposit goes
    avvisa(protocollo::MESSAGGIO_SCARTA, id);
    return poi({});
  }
  if (const HRESULT hr = ambiente12_->CreateSharedBuffer(byte, s->buffer.uscita()); FAILED(hr) || !s->buffer)
    return poi(std::unexpected("memoria insufficiente (" + esadecimale(FAILED(hr) ? hr : E_POINTER) + ")"));
  if (const HRESULT hr = s->buffer->get_Buffer(&s->dati); FAILED(hr) || !s->dati)
    return poi(std::unexpected("memoria insufficiente (" + esadecimale(FAILED(hr) ? hr : E_POINTER) + ")"));
  if (const HRESULT hr = vista17_->PostSharedBufferToScript(s->buffer.get(), COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_WRITE,
                                                            largo(avviso_di(protocollo::MESSAGGIO_DEPOSITO, id)).c_str());
      FAILED(hr))
    return poi(std::unexpected("documento non disponibile (" + esadecimale(hr) + ")"));
  s->poi = std::move(poi);
  if (legami_.dopo)
    legami_.dopo(legami_.attesa_deposito, [this, vivo = std::weak_ptr<bool>(vivo_), id, attesa = std::weak_ptr(s)] {
      if (auto v = vivo.lock(); v && *v) scrittura_scaduta(id, attesa);
    });
  scritture_.emplace(id, std::move(s));
}

void MotoreWebView2::su_messaggio(ICoreWebView2WebMessageReceivedEventArgs* a) {
  if (!a || legami_.origine_visore.empty()) return;
  const auto fonte = testo_di(a, &ICoreWebView2WebMessageReceivedEventArgs::get_Source);
  if (!fonte || url::origine_di(*fonte) != legami_.origine_visore) return;
  const auto json = testo_di(a, &ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson);
  if (!json) return;
  const auto m = nlohmann::json::parse(*json, nullptr, false);
  if (!m.is_object()) return;
  const auto campo = [&](std::string_view nome) -> std::optional<std::string> {
    const auto it = m.find(std::string(nome));
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // Only the invocation function's own answer, signed with the run's secret.
  const auto id = campo(protocollo::MESSAGGIO_DEPOSITO), esito = campo(protocollo::MESSAGGIO_ESITO),
             firma = campo(protocollo::MESSAGGIO_FIRMA);
  if (!id || !esito || !firma || legami_.segreto.empty() || *firma != legami_.segreto) return;
  const auto it = scritture_.find(*id);
  if (it == scritture_.end()) return;
  auto s = std::move(it->second);
  scritture_.erase(it);
  if (!esito->empty()) {
    // The page's own words never reach the core: only the two outcomes its side knows.
    const std::string perche =
        *esito == protocollo::ERRORE_DEPOSITO_SCONOSCIUTO || *esito == protocollo::ERRORE_DEPOSITO_CAMBIATO
            ? *esito
            : "deposito non scritto";
    return std::exchange(s->poi, nullptr)(std::unexpected(perche));
  }
  auto posta = legami_.posta;
  auto lavoro = [s = std::move(s), posta]() mutable {
    auto esito = scrivi_tutti(s->file.get(), s->dati, s->byte);
    s->file = sistema::FileAperto{};
    posta([s = std::move(s), esito = std::move(esito)]() mutable {
      auto poi = std::exchange(s->poi, nullptr);
      s.reset();
      poi(std::move(esito));
    });
  };
  if (legami_.in_disparte) legami_.in_disparte(std::move(lavoro));
  else lavoro();
}

}  // namespace tarno::piattaforma::webview2
