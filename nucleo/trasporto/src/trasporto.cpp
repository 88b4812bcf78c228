#include "tarno/trasporto/trasporto.hpp"

#include <nlohmann/json.hpp>

#include <new>
#include <utility>

namespace tarno::trasporto {

std::expected<FileDaLeggere, ErroreApertura> apri_da_leggere(const std::filesystem::path& percorso,
                                                             std::uint64_t massimo) {
  auto file = sistema::apri_da_leggere(percorso);
  if (!file) return std::unexpected(ErroreApertura::NonLeggibile);
  // What it is, asked of the open file itself: a FIFO or a device put in its place is refused.
  const auto stato = file->stato();
  if (!stato || !stato->regolare) return std::unexpected(ErroreApertura::NonLeggibile);
  if (stato->byte > massimo) return std::unexpected(ErroreApertura::TroppoGrande);
  return FileDaLeggere{std::move(*file), stato->byte, percorso};
}

std::expected<Byte, std::error_code> leggi_tutto(const FileDaLeggere& file) {
  Byte byte;
  try {
    byte.resize(static_cast<std::size_t>(file.byte));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
  // A file cut short meanwhile fails (io_error).
  if (auto letti = file.file.leggi_esatti_a(byte, 0); !letti) return std::unexpected(letti.error());
  return byte;
}
namespace {

using Json = nlohmann::ordered_json;

Consegnata descrittore(const Json& valore) {
  const auto testo = valore.dump();
  return Consegnata{protocollo::TIPO_FILE, Byte(testo.begin(), testo.end())};
}

// The effects of a file handed to the page's memory wait for every part of the hand-over (the
// bytes read whole, the File taken by the engine) and run only when all of them succeeded. UI
// thread only, like the callbacks that count down.
class Ritiro {
 public:
  Ritiro(int parti, std::function<void()> effetti) : mancano_(parti), effetti_(std::move(effetti)) {}
  void fatta(bool riuscita) {
    riuscite_ = riuscite_ && riuscita;
    if (--mancano_ == 0 && riuscite_ && effetti_) std::exchange(effetti_, nullptr)();
  }

 private:
  int mancano_;
  bool riuscite_ = true;
  std::function<void()> effetti_;
};

}  // namespace

std::expected<Consegnata, std::string> Trasporto::verso_pagina(VersoPagina v, const std::string& etichetta,
                                                               bool pagina_con_memoria) {
  if (v.file.byte <= protocollo::RISPOSTA_IN_MEMORIA_MAX) {
    // Small enough for the answer itself: read here, from the file opened once.
    auto byte = leggi_tutto(v.file);
    if (!byte) return std::unexpected(std::move(v.errore));
    if (v.al_ritiro) v.al_ritiro();
    return Consegnata{protocollo::TIPO_GREZZO, std::move(*byte)};
  }
  auto* finestra = piattaforma_.finestra(etichetta);
  if (!finestra) return std::unexpected(std::move(v.errore));
  const auto id = nuovo_id_();
  // Into the page's memory when the page and its process can take it, else as a File. When the
  // page's answer is a File, it gets both under the same id: the File from disk, as on the other
  // road, and its bytes already read, which answer the File's first read.
  // The File reaches the page only while its path still names the file opened here: the page
  // never gets a File of other bytes than those it was given.
  const auto percorso = v.file.percorso;
  const auto byte = v.file.byte;
  if (pagina_con_memoria && finestra->memoria_pagina()) {
    auto ritiro = std::make_shared<Ritiro>(v.come_buffer ? 1 : 2, std::move(v.al_ritiro));
    if (!finestra->porgi_in_memoria(id, v.file.file, byte, [ritiro](bool letto) { ritiro->fatta(letto); }))
      return std::unexpected(std::move(v.errore));
    if (!v.come_buffer &&
        !finestra->porgi_file(id, percorso, std::make_shared<const sistema::FileAperto>(std::move(v.file.file)),
                              [ritiro] { ritiro->fatta(true); }))
      return std::unexpected(std::move(v.errore));
    return descrittore(Json{{"id", id}, {"byte", byte}, {"buffer", v.come_buffer},
                            {"via", protocollo::VIA_MEMORIA}, {"errore", v.errore}});
  }
  if (!finestra->porgi_file(id, percorso, std::make_shared<const sistema::FileAperto>(std::move(v.file.file)),
                            std::move(v.al_ritiro)))
    return std::unexpected(std::move(v.errore));
  return descrittore(Json{{"id", id}, {"byte", byte}, {"buffer", v.come_buffer}});
}

void Trasporto::verso_file(std::string finestra, VersoFile v,
                           std::function<void(std::expected<void, std::string>)> fatto) {
  {
    std::lock_guard b(blocco_);
    coda_.push_back(Scrittura{std::move(finestra), std::move(v), std::move(fatto)});
    if (scrivendo_) return;
    scrivendo_ = true;
  }
  prossima();
}

void Trasporto::lascia(std::string finestra, Deposito deposito) {
  piattaforma_.sul_thread_ui([this, etichetta = std::move(finestra), id = std::move(deposito.id)] {
    if (auto* f = piattaforma_.finestra(etichetta)) f->lascia_deposito(id);
  });
}

void Trasporto::prossima() {
  std::shared_ptr<Scrittura> s;
  {
    std::lock_guard b(blocco_);
    if (coda_.empty()) {
      scrivendo_ = false;
      return;
    }
    s = std::make_shared<Scrittura>(std::move(coda_.front()));
    coda_.pop_front();
  }
  in_ordine_([this, s] {
    auto preparato = s->v.prepara();
    if (!preparato) return finita(s, std::unexpected(std::move(preparato.error())));
    riempi(s, std::make_shared<Preparato>(std::move(*preparato)));
  });
}

void Trasporto::riempi(std::shared_ptr<Scrittura> s, std::shared_ptr<Preparato> p) {
  if (const auto* byte = std::get_if<std::shared_ptr<const Byte>>(&s->v.byte)) {
    const bool riempito = *byte && p->file.scrivi_tutto_a(**byte, 0).has_value();
    return finita(s, p->completa(p->file, riempito));
  }
  // The page's process fills the same open file from its memory; the rest follows on the
  // writing thread.
  piattaforma_.sul_thread_ui([this, s, p] {
    const auto& deposito = std::get<Deposito>(s->v.byte);
    auto dopo = [this, s, p](std::expected<void, std::string> scritto) {
      in_ordine_([this, s, p, riempito = scritto.has_value()] { finita(s, p->completa(p->file, riempito)); });
    };
    auto* finestra = piattaforma_.finestra(s->finestra);
    if (!finestra) return dopo(std::unexpected("finestra non disponibile"));
    finestra->scrivi_da_memoria(deposito.id, p->file, deposito.byte, std::move(dopo));
  });
}

void Trasporto::finita(std::shared_ptr<Scrittura> s, std::expected<void, std::string> esito) {
  s->fatto(std::move(esito));
  prossima();
}

}  // namespace tarno::trasporto
