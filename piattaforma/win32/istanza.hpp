// The single instance: a named mutex claims it, a named pipe carries a later launch's arguments
// and working folder to it. Both names carry the user's SID and the session, and the pipe admits
// only this user: its access list names the user alone, remote clients are refused, and each
// client's process is checked for the same user and session before anything is read.
// Internal to piattaforma/win32.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "risorse.hpp"

namespace tarno::piattaforma::win32 {

// What one later launch hands over: its working folder and its whole argument list (the
// program's path first), as the system gave them.
struct Consegna {
  std::wstring cartella;
  std::vector<std::wstring> argomenti;
};

// The largest message the running instance reads; a command line and a folder fit many times.
inline constexpr std::size_t MESSAGGIO_MAX = 256 * 1024;

// Pure; any thread. The message: "TRN1", the number of arguments, then the folder and each
// argument as a 32-bit length in UTF-16 units and the units (little-endian throughout).
std::vector<std::uint8_t> componi(const Consegna& consegna);
// Pure; any thread. Reads a message, refusing anything but exactly what componi makes: a wrong
// mark, more than MESSAGGIO_MAX bytes, lengths beyond the message, trailing bytes, text that is
// not well-formed UTF-16 or holds a NUL, and a list without the program's path.
std::expected<Consegna, std::string> leggi(std::span<const std::uint8_t> messaggio);

// Any thread. "<identificatore>.<user SID>.<session>": the name both objects are made from.
std::expected<std::wstring, std::string> nome_istanza(std::wstring_view identificatore);

// The running instance's claim. Created on the UI thread; ascolta's work reaches the UI thread
// through `posta`.
class Istanza {
 public:
  using Posta = std::function<void(std::function<void()>)>;
  using Ricevi = std::function<void(Consegna)>;

  // Claims the single instance for `nome` (nome_istanza). Nothing (and no error) when another
  // process holds it already: then consegna_alla_prima is the way.
  static std::expected<std::unique_ptr<Istanza>, std::string> rivendica(std::wstring nome);
  ~Istanza();  // stops listening (the thread has ended when it returns) and lets go of the claim
  Istanza(const Istanza&) = delete;
  Istanza& operator=(const Istanza&) = delete;

  // UI thread, once. From now on every admitted hand-over is posted, then `ricevi` runs with it on
  // the UI thread. Fails when the pipe cannot be made (another process took its name).
  std::expected<void, std::string> ascolta(Posta posta, Ricevi ricevi);
  // UI thread. Lets go of the claim and stops listening, so that a new process becomes the single
  // instance; riprendi claims it again (false when another process took it meanwhile).
  void cedi();
  bool riprendi();

 private:
  explicit Istanza(std::wstring nome, sistema::ManigliaWin32 mutex);
  void ferma();
  void servi();
  void servi_cliente(HANDLE evento);

  std::wstring nome_;
  sistema::ManigliaWin32 mutex_;
  Posta posta_;
  Ricevi ricevi_;
  sistema::ManigliaWin32 tubo_, arresto_;
  std::thread filo_;  // the pipe's server; joined by ferma
};

// Any thread (the later launch, before anything else). Hands `consegna` to the running instance
// of `nome` and waits for its receipt, at most `attesa`; the running instance may bring its
// window forward. Fails when no instance of this user answers in time.
std::expected<void, std::string> consegna_alla_prima(const std::wstring& nome, const Consegna& consegna,
                                                     DWORD attesa_ms = 10000);

}  // namespace tarno::piattaforma::win32
