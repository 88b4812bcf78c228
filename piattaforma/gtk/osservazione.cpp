/*
 * Turns the kernel's inotify events for one folder into reports passed to the caller's handler.
 * osserva_con_inotify prepares the inotify descriptor, its watch and an eventfd used as a stop
 * signal, then moves them into an object whose thread polls both. That thread drains the queue,
 * sorts each event and calls the handler itself, one report at a time. Destruction signals the
 * eventfd and joins the thread, so no report arrives afterwards; the handler must not destroy the
 * watch, since a thread cannot join itself.
 */
#include "osservazione.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "tarno/sistema/descrittore.hpp"

namespace tarno::piattaforma::gtk {
namespace {

namespace fs = std::filesystem;
using Tipo = EventoCartella::Tipo;

// IN_ONLYDIR makes adding the watch fail when the path is not a folder. IN_EXCL_UNLINK stops
// events for entries already unlinked but still held open.
constexpr std::uint32_t MASCHERA = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                   IN_EXCL_UNLINK;

std::string spiega(std::string_view cosa, int errore) {
  return std::string(cosa) + ": " + std::generic_category().message(errore);
}

using sistema::Descrittore;

// The first matching test wins, and extra flags are ignored: a new subfolder arrives as IN_CREATE
// | IN_ISDIR and gives Creazione.
Tipo tipo_di(std::uint32_t maschera) {
  if (maschera & IN_CREATE) return Tipo::Creazione;
  if (maschera & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO)) return Tipo::Modifica;
  if (maschera & IN_DELETE) return Tipo::Rimozione;
  if (maschera & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) return Tipo::Accesso;
  return Tipo::Altro;
}

class OsservazioneInotify final : public OsservazioneCartella {
 public:
  OsservazioneInotify(Descrittore inotify, Descrittore arresto, fs::path cartella, GestoreCartella gestore)
      : inotify_(std::move(inotify)),
        arresto_(std::move(arresto)),
        cartella_(std::move(cartella)),
        gestore_(std::move(gestore)),
        filo_([this] { esegui(); }) {}

  ~OsservazioneInotify() override {
    // The thread waits in poll() with no timeout, so this write is what wakes it; without it the
    // join would not return.
    const std::uint64_t uno = 1;
    // An eventfd write of 1 can only fail on counter overflow, which cannot happen here.
    [[maybe_unused]] auto scritti = ::write(arresto_.get(), &uno, sizeof uno);
    filo_.join();
    // The members go now, the handler and its captures included, in reverse order.
  }

 private:
  void riferisci(RapportoCartella rapporto) {
    // An exception leaving the thread's function would terminate the process.
    try {
      gestore_(std::move(rapporto));
    } catch (...) {
      // A failing handler loses its one report; the watch goes on.
    }
  }

  // The watch's thread: sleeps in poll() until the kernel has events or the watch ends.
  void esegui() {
    pollfd attese[2] = {{arresto_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
    nfds_t quante = 2;
    for (;;) {
      if (::poll(attese, quante, -1) < 0) {
        if (errno == EINTR) continue;
        riferisci(std::unexpected(spiega("attesa dei cambiamenti", errno)));
        return;
      }
      // Tested before the inotify descriptor, so a requested stop wins over events still queued.
      if (attese[0].revents != 0) return;
      if (attese[1].revents & POLLIN) {
        leggi_eventi();
      } else if (attese[1].revents != 0) {
        // An error or hang-up condition stays set, so polling this descriptor again would return
        // at once and repeat the report in a busy loop.
        riferisci(std::unexpected(std::string("descrittore di inotify non più utilizzabile")));
        quante = 1;  // wait for the end of the watch only
      }
    }
  }

  // Reads until EAGAIN, which relies on the descriptor being non-blocking: a blocking read on an
  // empty queue would keep the thread from seeing the stop signal.
  void leggi_eventi() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const auto letti = ::read(inotify_.get(), buffer, sizeof buffer);
      if (letti < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) riferisci(std::unexpected(spiega("lettura degli eventi", errno)));
        return;
      }
      // Records are a 16-byte header followed by len bytes of NUL-padded name. With len 16 and the
      // name "a.txt", i moves from 0 to 32 and strnlen cuts the name to 5 characters; len 0 gives
      // an empty name.
      for (std::size_t i = 0; i + sizeof(inotify_event) <= static_cast<std::size_t>(letti);) {
        inotify_event intestazione;
        std::memcpy(&intestazione, buffer + i, sizeof intestazione);
        const char* nome = buffer + i + sizeof(inotify_event);
        i += sizeof(inotify_event) + intestazione.len;
        evento(intestazione.mask, std::string_view(nome, ::strnlen(nome, intestazione.len)));
      }
    }
  }

  // The tests for the queue and for the folder itself come first, because those events carry no
  // entry name. Removing the folder gives two reports: Rimozione for its path, then the error for
  // the IN_IGNORED that the kernel sends next.
  void evento(std::uint32_t maschera, std::string_view nome) {
    if (maschera & IN_Q_OVERFLOW) {
      riferisci(std::unexpected(std::string("troppi cambiamenti in una volta: alcuni non sono riferiti")));
    } else if (maschera & IN_IGNORED) {
      riferisci(std::unexpected(std::string("la cartella non è più sorvegliata")));
    } else if (maschera & IN_DELETE_SELF) {
      riferisci(EventoCartella{Tipo::Rimozione, {cartella_}});
    } else if (maschera & IN_MOVE_SELF) {
      riferisci(EventoCartella{Tipo::Altro, {cartella_}});
    } else if (!nome.empty()) {
      riferisci(EventoCartella{tipo_di(maschera), {cartella_ / fs::path(std::string(nome))}});
    }
    // IN_UNMOUNT without a name: the IN_IGNORED that follows reports the end.
  }

  Descrittore inotify_;
  Descrittore arresto_;
  const fs::path cartella_;
  GestoreCartella gestore_;
  std::thread filo_;  // last: it starts once everything it uses exists
};

}  // namespace

std::expected<std::unique_ptr<OsservazioneCartella>, std::string> osserva_con_inotify(
    const fs::path& cartella, GestoreCartella gestore) {
  if (!gestore) return std::unexpected(std::string("nessun gestore degli eventi"));
  std::error_code ec;
  // Reported paths are built from this one, so making it absolute keeps them valid if the current
  // folder changes later.
  fs::path assoluta = cartella.is_absolute() ? cartella : fs::absolute(cartella, ec);
  if (ec) return std::unexpected(spiega("cartella relativa senza cartella corrente", ec.value()));
  Descrittore inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return std::unexpected(spiega("inotify_init1", errno));
  // The watch exists before the thread does; changes made in between wait in the kernel's queue.
  if (::inotify_add_watch(inotify.get(), assoluta.c_str(), MASCHERA) < 0)
    return std::unexpected(spiega("inotify_add_watch " + assoluta.string(), errno));
  Descrittore arresto(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!arresto) return std::unexpected(spiega("eventfd", errno));
  try {
    return std::make_unique<OsservazioneInotify>(std::move(inotify), std::move(arresto), std::move(assoluta),
                                                 std::move(gestore));
  } catch (const std::system_error& e) {  // the thread could not be started
    return std::unexpected(std::string("thread della sorveglianza: ") + e.what());
  }
}

}  // namespace tarno::piattaforma::gtk
