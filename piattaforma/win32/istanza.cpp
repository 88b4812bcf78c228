/*
 * Keeps one running instance per name and hands later launches over to it. A named mutex decides
 * who is first; that process then calls ascolta, which serves a named pipe on a thread of its own.
 * A later launch calls consegna_alla_prima, which sends its folder and arguments as one message
 * and waits for a one-byte receipt. Each end checks that the other process has the same user and
 * session before any argument is sent or read. Received launches reach ricevi through posta, and
 * ferma joins the thread before the handles it uses are closed.
 */
#include "istanza.hpp"

#include <sddl.h>

#include <cstring>
#include <utility>

#include "tarno/sistema/win32.hpp"

namespace tarno::piattaforma::win32 {
namespace {

// The first four bytes of each message; leggi refuses one that starts otherwise.
constexpr std::uint8_t MARCA[4] = {'T', 'R', 'N', '1'};
constexpr DWORD LETTURA_MS = 5000;  // a client that connects but sends nothing is dropped after this
constexpr std::uint8_t RICEVUTA = 1;

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void metti_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length in UTF-16 units, then two bytes for each unit, low byte first: L"ab" takes 4 + 4 = 8
// bytes.
void metti_testo(std::vector<std::uint8_t>& b, std::wstring_view t) {
  metti_u32(b, static_cast<std::uint32_t>(t.size()));
  for (wchar_t c : t) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
}

// Reads the message front to back; every read checks what is left.
struct Lettore {
  // A view that shrinks from the front as fields are read; the caller's buffer must outlive it.
  std::span<const std::uint8_t> resto;
  bool u32(std::uint32_t& v) {
    if (resto.size() < 4) return false;
    v = 0;
    // Each byte is widened to 32 unsigned bits before the shift, so the top byte can move up by 24
    // without overflowing an int.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{resto[i]} << (8 * i);
    resto = resto.subspan(4);
    return true;
  }
  bool testo(std::wstring& t) {
    std::uint32_t n = 0;
    // Halving what is left avoids the overflow that doubling n could cause: with 10 bytes left the
    // most accepted is 5, while 2 * 0x80000000 would wrap to 0 in 32 bits. The check also comes
    // before the resize, so a false length allocates nothing.
    if (!u32(n) || n > resto.size() / 2) return false;
    t.resize(n);
    for (std::uint32_t i = 0; i < n; ++i)
      t[i] = static_cast<wchar_t>(resto[2 * i] | (resto[2 * i + 1] << 8));
    resto = resto.subspan(2 * std::size_t{n});
    // An embedded null would cut the text short in calls that take null-terminated strings. On
    // failure the text and the position have already changed, so callers give up on the whole
    // message.
    return sistema::utf16_valido(t) && t.find(L'\0') == std::wstring::npos;
  }
};

// The default code is read at the moment of the call; where another system call comes in between,
// the caller saves the code first and passes it.
std::string errore_di_sistema(const char* cosa, DWORD codice = ::GetLastError()) {
  return std::string(cosa) + " (errore " + std::to_string(codice) + ")";
}

// The user SID of a process's token, as text; empty when it cannot be read.
std::wstring utente_del_processo(HANDLE processo) {
  HANDLE t = nullptr;
  if (!::OpenProcessToken(processo, TOKEN_QUERY, &t)) return {};
  // Owns the token from here on, so each later return closes it.
  sistema::ManigliaWin32 gettone(t);
  // The first query is expected to fail; it only reports the size the SID needs.
  DWORD n = 0;
  ::GetTokenInformation(t, TokenUser, nullptr, 0, &n);
  if (n == 0) return {};
  std::vector<std::uint8_t> dati(n);
  if (!::GetTokenInformation(t, TokenUser, dati.data(), n, &n)) return {};
  LPWSTR testo = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(dati.data())->User.Sid, &testo)) return {};
  std::wstring sid(testo);
  ::LocalFree(testo);
  return sid;
}

// Whether the process `pid` runs for the same user in the same session as this one.
bool stesso_utente_e_sessione(ULONG pid) {
  DWORD sua = 0, mia = 0;
  // The session is compared first, so a process of another session is turned down without being
  // opened.
  if (!::ProcessIdToSessionId(pid, &sua) || !::ProcessIdToSessionId(::GetCurrentProcessId(), &mia) || sua != mia)
    return false;
  sistema::ManigliaWin32 processo(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!processo) return false;
  const auto suo = utente_del_processo(processo.get());
  // An unreadable SID comes back empty, and two empty ones would compare equal, hence the explicit
  // test.
  return !suo.empty() && suo == utente_del_processo(::GetCurrentProcess());
}

std::wstring nome_tubo(const std::wstring& nome) { return L"\\\\.\\pipe\\" + nome; }
// Local names belong to one session, while pipe names are shared by the whole machine;
// nome_istanza therefore puts the user and the session into the name.
std::wstring nome_mutex(const std::wstring& nome) { return L"Local\\" + nome; }

// Waits for an overlapped operation on `h`, the stop event, or the time limit. True when the
// operation ended (its result then in `fatti`); otherwise it is cancelled and waited for.
bool attendi_operazione(HANDLE h, OVERLAPPED& ov, HANDLE arresto, DWORD limite, DWORD& fatti, DWORD& errore) {
  // The operation comes first because the lowest signalled index is reported: if it ends just as
  // the stop event is set, it counts as ended. With no stop event only the first entry is waited
  // for.
  HANDLE attese[2] = {ov.hEvent, arresto};
  const DWORD quale = ::WaitForMultipleObjects(arresto ? 2 : 1, attese, FALSE, limite);
  if (quale != WAIT_OBJECT_0) ::CancelIoEx(h, &ov);
  // Waits even after a cancellation, because the system may write to the OVERLAPPED and the
  // buffer, which belong to the caller, until the operation has really ended.
  const BOOL ok = ::GetOverlappedResult(h, &ov, &fatti, TRUE);
  errore = ok ? ERROR_SUCCESS : ::GetLastError();
  // True means ended, not succeeded; the caller must still look at errore.
  return quale == WAIT_OBJECT_0;
}

}  // namespace

// Layout: mark, number of arguments, folder, arguments. An empty folder and the single argument
// L"a" take 4 + 4 + 4 + 6 = 18 bytes.
std::vector<std::uint8_t> componi(const Consegna& consegna) {
  std::vector<std::uint8_t> b(std::begin(MARCA), std::end(MARCA));
  metti_u32(b, static_cast<std::uint32_t>(consegna.argomenti.size()));
  metti_testo(b, consegna.cartella);
  for (const auto& a : consegna.argomenti) metti_testo(b, a);
  return b;
}

std::expected<Consegna, std::string> leggi(std::span<const std::uint8_t> messaggio) {
  if (messaggio.size() > MESSAGGIO_MAX) return std::unexpected("messaggio troppo lungo");
  if (messaggio.size() < 4 || std::memcmp(messaggio.data(), MARCA, 4) != 0)
    return std::unexpected("messaggio senza marca");
  Lettore l{messaggio.subspan(4)};
  std::uint32_t quanti = 0;
  if (!l.u32(quanti)) return std::unexpected("messaggio troncato");
  if (quanti == 0) return std::unexpected("manca il percorso del programma");
  // Each argument needs at least the 4 bytes of its length, so 40 bytes left allow at most 10.
  // This bounds the resize below by the real size of the message.
  if (quanti > l.resto.size() / 4) return std::unexpected("troppi argomenti");
  Consegna c;
  if (!l.testo(c.cartella)) return std::unexpected("cartella non valida");
  c.argomenti.resize(quanti);
  for (auto& a : c.argomenti)
    if (!l.testo(a)) return std::unexpected("argomento non valido");
  // Leftover bytes mean that the count and the content disagree, so the message is refused whole.
  if (!l.resto.empty()) return std::unexpected("byte in più dopo gli argomenti");
  return c;
}

std::expected<std::wstring, std::string> nome_istanza(std::wstring_view identificatore) {
  const auto sid = utente_del_processo(::GetCurrentProcess());
  if (sid.empty()) return std::unexpected(errore_di_sistema("utente del processo non letto"));
  DWORD sessione = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &sessione))
    return std::unexpected(errore_di_sistema("sessione non letta"));
  // The parts are joined by dots, as in identifier.SID.2 for session 2, so each user and session
  // has an instance of its own.
  return std::wstring(identificatore) + L"." + sid + L"." + std::to_wstring(sessione);
}

Istanza::Istanza(std::wstring nome, sistema::ManigliaWin32 mutex) : nome_(std::move(nome)), mutex_(std::move(mutex)) {}

// A thread still joinable when destroyed would terminate the program, so it is stopped and joined
// first.
Istanza::~Istanza() { ferma(); }

// Three outcomes: an object when this process is the first, a null pointer when another instance
// holds the name, an error when neither can be told.
std::expected<std::unique_ptr<Istanza>, std::string> Istanza::rivendica(std::wstring nome) {
  sistema::ManigliaWin32 mutex(::CreateMutexW(nullptr, FALSE, nome_mutex(nome).c_str()));
  // CreateMutexW also succeeds when the mutex exists, and only the last error tells the
  // difference. Existence is what counts, not ownership; Windows removes the mutex with its last
  // handle, even after a crash.
  const DWORD errore = ::GetLastError();
  if (mutex && errore == ERROR_ALREADY_EXISTS) return nullptr;
  if (!mutex) {
    if (errore == ERROR_ACCESS_DENIED) return nullptr;  // held by a process we may not open
    return std::unexpected(errore_di_sistema("mutex dell'istanza non creato", errore));
  }
  return std::unique_ptr<Istanza>(new Istanza(std::move(nome), std::move(mutex)));
}

std::expected<void, std::string> Istanza::ascolta(Posta posta, Ricevi ricevi) {
  if (filo_.joinable()) return std::unexpected("ascolta già chiamata");
  // Kept as members because the thread reads them and riprendi needs them to listen again; both
  // are set before the thread starts.
  posta_ = std::move(posta);
  ricevi_ = std::move(ricevi);
  // The pipe admits this user alone; the first instance flag fails when a process of any user
  // made the name first.
  const auto sid = utente_del_processo(::GetCurrentProcess());
  const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descrittore = nullptr;
  if (sid.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                             &descrittore, nullptr))
    return std::unexpected(errore_di_sistema("descrittore di sicurezza non creato"));
  SECURITY_ATTRIBUTES attributi{sizeof attributi, descrittore, FALSE};
  // Message mode keeps the bounds of each write, so one read yields one whole launch. There is a
  // single pipe instance, so other clients find it busy meanwhile.
  tubo_.reimposta(::CreateNamedPipeW(nome_tubo(nome_).c_str(),
                                 PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 1, 64, MESSAGGIO_MAX, 0, &attributi));
  // Saved before LocalFree, which may change it.
  const DWORD errore = ::GetLastError();
  ::LocalFree(descrittore);
  if (!tubo_) return std::unexpected(errore_di_sistema("canale dell'istanza non creato", errore));
  // Manual reset: once set it stays set, so the thread sees it at whichever wait it reaches next.
  arresto_.reimposta(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!arresto_) return std::unexpected(errore_di_sistema("evento non creato"));
  filo_ = std::thread([this] { servi(); });
  return {};
}

void Istanza::ferma() {
  // Can be repeated, and does no harm if ascolta never ran. It must not be called on the serving
  // thread, which would be joining itself.
  if (filo_.joinable()) {
    ::SetEvent(arresto_.get());
    filo_.join();
  }
  tubo_.reimposta();
  arresto_.reimposta();
}

void Istanza::cedi() {
  // The pipe closes before the mutex is released; a process that then claims the name could
  // otherwise fail to create its pipe while this one still existed.
  ferma();
  mutex_.reimposta();
}

bool Istanza::riprendi() {
  sistema::ManigliaWin32 mutex(::CreateMutexW(nullptr, FALSE, nome_mutex(nome_).c_str()));
  // False also covers a name taken by another process in the meantime; the handle just opened is
  // closed on return.
  if (!mutex || ::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  mutex_ = std::move(mutex);
  if (!ricevi_) return true;
  // The arguments are taken by value, so the copies are made before ascolta assigns to these same
  // members. If listening fails the result is false, but the mutex stays held.
  return ascolta(posta_, ricevi_).has_value();
}

// The server's thread: one client at a time on the one pipe instance, until the stop event.
void Istanza::servi() {
  // One event serves all the operations of this thread, since they run one after another; it is
  // reset before each.
  sistema::ManigliaWin32 evento(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!evento) return;
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = evento.get();
    ::ResetEvent(evento.get());
    bool connesso = ::ConnectNamedPipe(tubo_.get(), &ov) != FALSE;
    DWORD errore = ::GetLastError();
    // A client that connected before this call is reported as an error although the connection is
    // good.
    if (!connesso && errore == ERROR_PIPE_CONNECTED) connesso = true;
    if (!connesso && errore == ERROR_IO_PENDING) {
      DWORD fatti = 0;
      if (!attendi_operazione(tubo_.get(), ov, arresto_.get(), INFINITE, fatti, errore)) return;
      connesso = errore == ERROR_SUCCESS;
    }
    // The pipe instance can take the next client only after the DisconnectNamedPipe that follows,
    // which is why it runs whatever the outcome here.
    if (connesso) servi_cliente(evento.get());
    ::DisconnectNamedPipe(tubo_.get());
    if (!connesso && ::WaitForSingleObject(arresto_.get(), 100) == WAIT_OBJECT_0) return;  // no busy loop
    if (::WaitForSingleObject(arresto_.get(), 0) == WAIT_OBJECT_0) return;
  }
}

void Istanza::servi_cliente(HANDLE evento) {
  ULONG pid = 0;
  if (!::GetNamedPipeClientProcessId(tubo_.get(), &pid) || !stesso_utente_e_sessione(pid)) return;
  // One byte more than the limit: a message one byte too long still fits and is refused by leggi,
  // and a longer one fails the read.
  std::vector<std::uint8_t> messaggio(MESSAGGIO_MAX + 1);
  OVERLAPPED ov{};
  ov.hEvent = evento;
  ::ResetEvent(evento);
  DWORD letti = 0, errore = ERROR_SUCCESS;
  if (!::ReadFile(tubo_.get(), messaggio.data(), static_cast<DWORD>(messaggio.size()), &letti, &ov)) {
    errore = ::GetLastError();
    if (errore == ERROR_IO_PENDING &&
        !attendi_operazione(tubo_.get(), ov, arresto_.get(), LETTURA_MS, letti, errore))
      return;
  }
  if (errore != ERROR_SUCCESS) return;  // ERROR_MORE_DATA included: beyond the limit
  auto consegna = leggi(std::span(messaggio).first(letti));
  if (!consegna) return;
  // The receipt says it was taken; the other side may then end.
  ::ResetEvent(evento);
  DWORD scritti = 0;
  // The result is not checked: the launch is delivered even if the receipt is not. The flush waits
  // for the client to read it, since disconnecting would discard unread bytes.
  if (!::WriteFile(tubo_.get(), &RICEVUTA, 1, &scritti, &ov) && ::GetLastError() == ERROR_IO_PENDING)
    attendi_operazione(tubo_.get(), ov, arresto_.get(), LETTURA_MS, scritti, errore);
  ::FlushFileBuffers(tubo_.get());
  // The task carries its own copy of the callback and the moved message, so it uses nothing of
  // this object when it runs.
  posta_([ricevi = ricevi_, c = std::move(*consegna)]() mutable { ricevi(std::move(c)); });
}

std::expected<void, std::string> consegna_alla_prima(const std::wstring& nome, const Consegna& consegna,
                                                     DWORD attesa_ms) {
  const auto messaggio = componi(consegna);
  // Checked before connecting, since the other side would refuse it anyway.
  if (messaggio.size() > MESSAGGIO_MAX) return std::unexpected("argomenti troppo lunghi");
  const auto tubo = nome_tubo(nome);
  // One deadline covers the whole exchange: with 3000 ms, connecting after 1200 leaves 1800 for
  // sending and the receipt.
  const ULONGLONG fine = ::GetTickCount64() + attesa_ms;
  sistema::ManigliaWin32 h;
  // The running instance may be starting, or serving another launch: try until the limit.
  for (;;) {
    // The identification level lets the server learn who the client is, but not act in its name.
    h.reimposta(::CreateFileW(tubo.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (h) break;
    const DWORD errore = ::GetLastError();
    // Tested after an attempt, so even a limit of 0 tries once.
    if (::GetTickCount64() >= fine) return std::unexpected(errore_di_sistema("istanza in esecuzione non raggiunta", errore));
    // A busy pipe can be waited for and may be free sooner than 200 ms; for a pipe that does not
    // exist yet that wait would return at once, hence the sleep.
    if (errore == ERROR_PIPE_BUSY) ::WaitNamedPipeW(tubo.c_str(), 200);
    else ::Sleep(100);
  }
  // Only a server of this user and session gets the paths.
  ULONG server = 0;
  if (!::GetNamedPipeServerProcessId(h.get(), &server) || !stesso_utente_e_sessione(server))
    return std::unexpected("il canale dell'istanza appartiene a un altro utente");
  // It may bring its window forward: the foreground is ours to give, this launch being the one the user made.
  ::AllowSetForegroundWindow(server);
  // A client handle starts in byte mode whatever the pipe's type, so message reads are asked for
  // here.
  DWORD modo = PIPE_READMODE_MESSAGE;
  ::SetNamedPipeHandleState(h.get(), &modo, nullptr, nullptr);

  sistema::ManigliaWin32 evento(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!evento) return std::unexpected(errore_di_sistema("evento non creato"));
  OVERLAPPED ov{};
  ov.hEvent = evento.get();
  const auto resto = [&] {
    const ULONGLONG ora = ::GetTickCount64();
    // Past the deadline the unsigned subtraction would wrap to a huge wait, so it becomes 0.
    return ora >= fine ? DWORD{0} : static_cast<DWORD>(fine - ora);
  };
  DWORD fatti = 0, errore = ERROR_SUCCESS;
  if (!::WriteFile(h.get(), messaggio.data(), static_cast<DWORD>(messaggio.size()), &fatti, &ov)) {
    errore = ::GetLastError();
    // The return value is not needed: an operation that completes just as it is cancelled leaves
    // errore at success and counts as done.
    if (errore == ERROR_IO_PENDING) attendi_operazione(h.get(), ov, nullptr, resto(), fatti, errore);
  }
  if (errore != ERROR_SUCCESS || fatti != messaggio.size())
    return std::unexpected(errore_di_sistema("argomenti non inviati", errore));
  std::uint8_t ricevuta = 0;
  ::ResetEvent(evento.get());
  errore = ERROR_SUCCESS;
  if (!::ReadFile(h.get(), &ricevuta, 1, &fatti, &ov)) {
    errore = ::GetLastError();
    if (errore == ERROR_IO_PENDING) attendi_operazione(h.get(), ov, nullptr, resto(), fatti, errore);
  }
  // Only the expected byte proves that the launch was read and accepted; a server that refuses the
  // message disconnects without sending it.
  if (errore != ERROR_SUCCESS || fatti != 1 || ricevuta != RICEVUTA)
    return std::unexpected(errore_di_sistema("nessuna ricevuta dall'istanza in esecuzione", errore));
  return {};
}

}  // namespace tarno::piattaforma::win32
