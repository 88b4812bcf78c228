/*
 * Reports the changes in one folder to a handler, from a thread that belongs to the watch.
 * osserva_con_rdcw opens the folder and two events, then the constructor starts the thread and
 * waits until the first read has been accepted or refused. The thread then alternates between
 * waiting, passing on what a read brought and asking for the next one. The destructor sets the
 * stop event and joins, so no report is made after it returns.
 */
#include "osservazione.hpp"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "risorse.hpp"
#include "tarno/sincro/condizione.hpp"

namespace tarno::piattaforma::win32 {
namespace {

namespace fs = std::filesystem;
using Tipo = EventoCartella::Tipo;

constexpr DWORD FILTRO = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                         FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                         FILE_NOTIFY_CHANGE_CREATION;
// The system's buffer of changes between two reads: 64 KiB is the most a network folder takes.
constexpr DWORD BUFFER = 64 * 1024;

std::string spiega(const char* cosa, DWORD codice) {
  return std::string(cosa) + ": " + std::system_category().message(static_cast<int>(codice));
}

// The two halves of a rename arrive as separate records and become two modifications, one for each
// name.
Tipo tipo_di(DWORD azione) {
  switch (azione) {
    case FILE_ACTION_ADDED: return Tipo::Creazione;
    case FILE_ACTION_MODIFIED:
    case FILE_ACTION_RENAMED_OLD_NAME:
    case FILE_ACTION_RENAMED_NEW_NAME: return Tipo::Modifica;
    case FILE_ACTION_REMOVED: return Tipo::Rimozione;
    default: return Tipo::Altro;
  }
}

class OsservazioneRdcw final : public OsservazioneCartella {
 public:
  // Runs on the caller's thread and blocks until the first read's outcome is known. The handler
  // may already be called, on the watch's thread, before this returns.
  OsservazioneRdcw(sistema::ManigliaWin32 cartella_h, sistema::ManigliaWin32 arresto, sistema::ManigliaWin32 evento, fs::path cartella, GestoreCartella gestore)
      : cartella_h_(std::move(cartella_h)),
        arresto_(std::move(arresto)),
        evento_(std::move(evento)),
        cartella_(std::move(cartella)),
        gestore_(std::move(gestore)),
        buffer_(BUFFER / sizeof(DWORD)),
        filo_([this] { esegui(); }) {
    // Changes count from the first read on: it is asked before the watch is handed out.
    if (const DWORD errore = attendi_pronto(); errore != ERROR_SUCCESS) {
      // The thread has left esegui by now, but it must be joined before the throw: destroying a
      // joinable std::thread ends the program.
      filo_.join();
      throw std::system_error(static_cast<int>(errore), std::system_category(), "ReadDirectoryChangesW");
    }
  }

  ~OsservazioneRdcw() override {
    ::SetEvent(arresto_.get());
    // The handler runs on this thread, so it must not destroy the watch itself: the thread would
    // be joining itself.
    filo_.join();
    // The members go now, the handler and its captures included.
  }

 private:
  void riferisci(RapportoCartella rapporto) {
    try {
      gestore_(std::move(rapporto));
    } catch (...) {
      // A failing handler loses its one report; the watch goes on.
    }
  }

  // Starts one asynchronous read into buffer_. The event is reset first, or the next wait would
  // return at once for the previous read. On false, GetLastError still holds the reason, which the
  // callers read straight away.
  bool chiedi(OVERLAPPED& ov) {
    ::ResetEvent(evento_.get());
    ov = OVERLAPPED{};
    ov.hEvent = evento_.get();
    return ::ReadDirectoryChangesW(cartella_h_.get(), buffer_.data(), BUFFER, FALSE, FILTRO, nullptr, &ov,
                                   nullptr) != FALSE;
  }

  // Tests pronto_ under the lock, so an outcome announced before this wait begins is not missed.
  DWORD attendi_pronto() {
    std::unique_lock b(blocco_pronto_);
    segnale_pronto_.attendi(b, [this] { return pronto_.has_value(); });
    return *pronto_;
  }

  void annuncia_pronto(DWORD esito) {
    {
      const std::lock_guard b(blocco_pronto_);
      pronto_ = esito;
    }
    segnale_pronto_.avvisa_tutti();
  }

  // The watch's thread: one read always outstanding, asked again as soon as one ends, so changes
  // between two reads wait in the system's buffer.
  void esegui() {
    // Lives on this thread's stack while the system writes to it, so esegui may not return with a
    // read still pending.
    OVERLAPPED ov{};
    if (!chiedi(ov)) {
      annuncia_pronto(::GetLastError());
      return;
    }
    annuncia_pronto(ERROR_SUCCESS);
    for (;;) {
      // The stop event comes first: when both are set, the lowest index is returned and the stop
      // wins over a finished read.
      HANDLE attese[2] = {arresto_.get(), evento_.get()};
      const DWORD quale = ::WaitForMultipleObjects(2, attese, FALSE, INFINITE);
      DWORD letti = 0;
      // A stop or a failed wait. The cancelled read is waited for, because until it completes the
      // system may still write to ov and buffer_.
      if (quale != WAIT_OBJECT_0 + 1) {
        ::CancelIoEx(cartella_h_.get(), &ov);
        ::GetOverlappedResult(cartella_h_.get(), &ov, &letti, TRUE);
        return;
      }
      if (!::GetOverlappedResult(cartella_h_.get(), &ov, &letti, FALSE)) {
        const DWORD errore = ::GetLastError();
        // ERROR_ACCESS_DENIED: the folder was removed; ERROR_NOTIFY_ENUM_DIR: the buffer overflowed.
        if (errore != ERROR_NOTIFY_ENUM_DIR) {
          // The watch is over but its owner may not know yet, so the thread reports once and then
          // sleeps until the destructor sets the stop event.
          riferisci(std::unexpected(spiega("la cartella non è più sorvegliata", errore)));
          ::WaitForSingleObject(arresto_.get(), INFINITE);
          return;
        }
        riferisci(std::unexpected(std::string("troppi cambiamenti in una volta: alcuni non sono riferiti")));
      } else if (letti == 0) {
        riferisci(std::unexpected(std::string("troppi cambiamenti in una volta: alcuni non sono riferiti")));
      } else {
        // The records are handled before chiedi runs again, since the next read overwrites the
        // same buffer.
        leggi_eventi(letti);
      }
      if (!chiedi(ov)) {
        riferisci(std::unexpected(spiega("la cartella non è più sorvegliata", ::GetLastError())));
        ::WaitForSingleObject(arresto_.get(), INFINITE);
        return;
      }
    }
  }

  // Steps through the chained records. FileNameLength counts bytes and the name has no closing
  // NUL: for "a.txt" it is 10, so the name starts at byte 12, ends at 22 and yields 5 characters.
  // A record reaching past letti ends the walk.
  void leggi_eventi(DWORD letti) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(buffer_.data());
    for (DWORD i = 0; i + offsetof(FILE_NOTIFY_INFORMATION, FileName) <= letti;) {
      FILE_NOTIFY_INFORMATION info;
      // Only the fixed part is copied; the name, of variable length, follows it in the buffer.
      std::memcpy(&info, base + i, offsetof(FILE_NOTIFY_INFORMATION, FileName));
      const DWORD inizio = i + offsetof(FILE_NOTIFY_INFORMATION, FileName);
      if (inizio + info.FileNameLength > letti) break;
      std::wstring nome(info.FileNameLength / sizeof(wchar_t), L'\0');
      std::memcpy(nome.data(), base + inizio, nome.size() * sizeof(wchar_t));
      if (!nome.empty()) riferisci(EventoCartella{tipo_di(info.Action), {cartella_ / fs::path(std::move(nome))}});
      if (info.NextEntryOffset == 0) break;
      i += info.NextEntryOffset;
    }
  }

  sistema::ManigliaWin32 cartella_h_;
  sistema::ManigliaWin32 arresto_;
  sistema::ManigliaWin32 evento_;
  const fs::path cartella_;
  GestoreCartella gestore_;
  std::vector<DWORD> buffer_;  // DWORD-aligned, as the system requires
  std::mutex blocco_pronto_;      // guards pronto_
  sincro::Condizione segnale_pronto_;
  std::optional<DWORD> pronto_;  // the first read's outcome, set once by the thread
  std::thread filo_;           // last: it starts once everything it uses exists
};

}  // namespace

std::expected<std::unique_ptr<OsservazioneCartella>, std::string> osserva_con_rdcw(const fs::path& cartella,
                                                                                 GestoreCartella gestore) {
  if (!gestore) return std::unexpected(std::string("nessun gestore degli eventi"));
  std::error_code ec;
  fs::path assoluta = cartella.is_absolute() ? cartella : fs::absolute(cartella, ec);
  if (ec) return std::unexpected(std::string("cartella relativa senza cartella corrente"));
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, and FILE_FLAG_OVERLAPPED is
  // needed for the asynchronous reads. Sharing deletion keeps the folder renamable and removable.
  sistema::ManigliaWin32 h(::CreateFileW(assoluta.c_str(), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!h) return std::unexpected(spiega("cartella non aperta", ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  // The open above succeeds on an ordinary file too, so the attribute has to be checked.
  if (!::GetFileInformationByHandle(h.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(std::string("non è una cartella"));
  // Both events are manual-reset: the stop must stay set for whichever wait meets it, and chiedi
  // resets the read's event itself.
  sistema::ManigliaWin32 arresto(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  sistema::ManigliaWin32 evento(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!arresto || !evento) return std::unexpected(spiega("CreateEvent", ::GetLastError()));
  // Catches the refusal of the first read and also a thread that could not be started, both thrown
  // as std::system_error.
  try {
    return std::make_unique<OsservazioneRdcw>(std::move(h), std::move(arresto), std::move(evento),
                                              std::move(assoluta), std::move(gestore));
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("sorveglianza non avviata: ") + e.what());
  }
}

}  // namespace tarno::piattaforma::win32
