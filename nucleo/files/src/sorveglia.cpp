#include "tarno/files/sorveglia.hpp"

#include "tarno/files/percorso.hpp"

#include <cstddef>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tarno/sistema/percorsi.hpp"
#include "tarno/sincro/condizione.hpp"

namespace tarno::files {

namespace fs = std::filesystem;

namespace {

// The signal channel of one watch: an unbounded count of empty signals. Any thread.
struct Canale {
  std::mutex blocco;  // guards the two fields below
  sincro::Condizione cambiato;
  std::size_t in_coda = 0;
  bool chiuso = false;
};

// The sending end, held by the watch's event handler only: when the handler is released the
// channel closes, and the watch thread ends once it has taken what was queued.
class Trasmettitore {
 public:
  explicit Trasmettitore(std::shared_ptr<Canale> canale) : canale_(std::move(canale)) {}
  Trasmettitore(const Trasmettitore&) = delete;
  Trasmettitore& operator=(const Trasmettitore&) = delete;
  ~Trasmettitore() {
    std::lock_guard b(canale_->blocco);
    canale_->chiuso = true;
    canale_->cambiato.avvisa_tutti();
  }
  void invia() {
    std::lock_guard b(canale_->blocco);
    ++canale_->in_coda;
    canale_->cambiato.avvisa_tutti();
  }

 private:
  const std::shared_ptr<Canale> canale_;
};

}  // namespace

// Shared by the watcher and its watch threads, which outlive it. Any thread; `blocco` guards
// the fields and is never held while the shell is called.
struct Sorvegliante::Vita {
  std::mutex blocco;
  sincro::Condizione cambiata;
  bool finita = false;  // the watcher is gone: threads end and deliver nothing
  int in_consegna = 0;  // threads inside file_cambiato now
};

namespace {

// The real waits of a watch thread: its channel, the steady clock, the file system.
class AtteseReali final : public Attese {
 public:
  AtteseReali(std::shared_ptr<Canale> canale, std::shared_ptr<Sorvegliante::Vita> vita)
      : canale_(std::move(canale)), vita_(std::move(vita)) {}

  Esito attendi_segnale(std::optional<std::chrono::milliseconds> limite) override {
    std::unique_lock b(canale_->blocco);
    auto pronto = [this] { return canale_->in_coda > 0 || canale_->chiuso; };
    if (!limite)
      canale_->cambiato.attendi(b, pronto);
    else if (!canale_->cambiato.attendi_per(b, *limite, pronto))
      return Esito::Scaduto;
    if (canale_->in_coda == 0) return Esito::Chiuso;
    --canale_->in_coda;
    return Esito::Segnale;
  }

  bool dormi(std::chrono::milliseconds durata) override {
    std::unique_lock b(vita_->blocco);
    return !vita_->cambiata.attendi_per(b, durata, [this] { return vita_->finita; });
  }

  std::optional<std::uintmax_t> dimensione(const fs::path& percorso) override {
    std::error_code ec;
    const auto byte = fs::file_size(percorso, ec);
    if (ec) return std::nullopt;
    return byte;
  }

 private:
  const std::shared_ptr<Canale> canale_;
  const std::shared_ptr<Sorvegliante::Vita> vita_;
};

// Lets a thread into file_cambiato unless the watcher is gone, and tells it when it leaves.
class Ingresso {
 public:
  explicit Ingresso(Sorvegliante::Vita& vita) : vita_(vita) {
    std::lock_guard b(vita_.blocco);
    entrato_ = !vita_.finita;
    if (entrato_) ++vita_.in_consegna;
  }
  Ingresso(const Ingresso&) = delete;
  Ingresso& operator=(const Ingresso&) = delete;
  ~Ingresso() {
    if (!entrato_) return;
    std::lock_guard b(vita_.blocco);
    --vita_.in_consegna;
    vita_.cambiata.avvisa_tutti();
  }
  explicit operator bool() const { return entrato_; }

 private:
  Sorvegliante::Vita& vita_;
  bool entrato_ = false;
};

}  // namespace

void ciclo_sorveglianza(Attese& attese, const fs::path& percorso, const TempiSorveglianza& tempi,
                        const std::function<void(const fs::path&)>& cambiato) {
  using Esito = Attese::Esito;
  for (;;) {
    if (attese.attendi_segnale(std::nullopt) != Esito::Segnale) return;
    // The burst ends with a quiet period; any number of signals in it makes one pass.
    while (attese.attendi_segnale(tempi.quiete) == Esito::Segnale) {
    }
    for (int tentativo = 0; tentativo < tempi.tentativi; ++tentativo) {
      const auto prima = attese.dimensione(percorso);
      if (!attese.dormi(tempi.intervallo)) return;
      const auto dopo = attese.dimensione(percorso);
      if (prima && dopo && *prima != 0 && *prima == *dopo) {
        cambiato(percorso);
        break;
      }
    }
  }
}

void file_cambiato(const Sponda& sponda, const fs::path& percorso) {
  if (!sponda.percorso_corrente || !sponda.ricarica) return;
  const auto corrente = sponda.percorso_corrente();
  if (!corrente || !stesso_percorso(*corrente, percorso)) return;
  sponda.ricarica(percorso);
}

// One active watch: the watch of the folder, which holds the signal function and with it the
// channel's sending end. Dropping it closes the channel.
struct Sorvegliante::Sorveglianza {
  std::shared_ptr<void> osservazione;
};

Sorvegliante::Sorvegliante(OsservaCartella osserva, Sponda sponda, TempiSorveglianza tempi)
    : osserva_(std::move(osserva)),
      sponda_(std::move(sponda)),
      tempi_(tempi),
      vita_(std::make_shared<Vita>()) {}

Sorvegliante::~Sorvegliante() {
  ferma_sorveglianza();
  std::unique_lock b(vita_->blocco);
  vita_->finita = true;
  vita_->cambiata.avvisa_tutti();
  vita_->cambiata.attendi(b, [this] { return vita_->in_consegna == 0; });
}

void Sorvegliante::avvia_sorveglianza(const fs::path& percorso) {
  ferma_sorveglianza();
  const fs::path nome = percorso.filename();
  if (nome.empty() || nome == "." || nome == "..") return;
  std::error_code ec;
  fs::path cartella = percorso.parent_path();
  if (cartella.empty())
    cartella = fs::current_path(ec);
  else if (cartella.is_relative())
    cartella = fs::absolute(cartella, ec);
  if (ec || !osserva_) return;

  auto canale = std::make_shared<Canale>();
  auto segnale = [trasmettitore = std::make_shared<Trasmettitore>(canale)] { trasmettitore->invia(); };
  auto osservazione = osserva_(cartella, nome, std::move(segnale));
  if (!osservazione || !*osservazione) return;
  auto nuova = std::make_unique<Sorveglianza>(std::move(*osservazione));

  try {
    std::thread([canale, vita = vita_, percorso, tempi = tempi_, sponda = sponda_] {
      try {
        AtteseReali attese(canale, vita);
        ciclo_sorveglianza(attese, percorso, tempi, [&](const fs::path& p) {
          if (Ingresso dentro(*vita); dentro) file_cambiato(sponda, p);
        });
      } catch (...) {
        // The watch goes silent; the shell goes on without reloads of this file.
      }
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread: `nuova` is dropped, which stops the folder's watch
  }

  std::unique_ptr<Sorveglianza> precedente;
  {
    std::lock_guard b(blocco_);
    precedente = std::exchange(attiva_, std::move(nuova));
  }
}

void Sorvegliante::ferma_sorveglianza() {
  std::unique_ptr<Sorveglianza> vecchia;
  {
    std::lock_guard b(blocco_);
    vecchia = std::move(attiva_);
  }
}

bool Sorvegliante::attiva() {
  std::lock_guard b(blocco_);
  return attiva_ != nullptr;
}

}  // namespace tarno::files
