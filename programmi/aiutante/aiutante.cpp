// The update's helper on Windows, shipped beside the program and run by the shell's restart from
// a copy in a folder of its own (so that the installer may replace every file of the install):
//
//   tarno-3d-viewer-aggiorna --attendi PID START --pacchetto MSI --programma EXE
//                            --titolo TITLE --fallito TEXT -- [ARGUMENT...]
//
// waits for the shell, the process PID that started at START (its creation time in 100 ns units),
// to end (two minutes at most: a shell still running is left alone and nothing is installed);
// runs the system's installer `msiexec /i MSI /passive` (its own progress, no question) and
// removes MSI; then starts EXE with the ARGUMENTs (the open model): the new version, or the one
// that stayed when the installer failed, which is then said in a box with TITLE and TEXT (the
// update check's failure text, in the user's language). What it did goes, one line each, to
// esito.txt beside it. Exit status: 0 installed, 1 the installer failed, 2 wrong arguments,
// 3 the shell did not end.
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tarno/sistema/processo.hpp"
#include "tarno/sistema/win32.hpp"

namespace {

namespace fs = std::filesystem;
using tarno::sistema::ManigliaWin32;
using tarno::sistema::stretto;

constexpr DWORD ATTESA_SHELL_MS = 120'000;

struct Richiesta {
  DWORD processo = 0;
  std::uint64_t inizio = 0;
  std::wstring pacchetto, programma, titolo, fallito;
  std::vector<std::wstring> argomenti;
};

std::optional<Richiesta> leggi(const std::vector<std::wstring>& a) {
  Richiesta r;
  std::size_t i = 1;
  try {
    for (; i < a.size() && a[i] != L"--"; ++i) {
      const std::wstring& nome = a[i];
      if (i + 1 >= a.size()) return std::nullopt;
      if (nome == L"--attendi" && i + 2 < a.size()) {
        r.processo = static_cast<DWORD>(std::stoul(a[i + 1]));
        r.inizio = std::stoull(a[i + 2]);
        i += 2;
      } else if (nome == L"--pacchetto") {
        r.pacchetto = a[++i];
      } else if (nome == L"--programma") {
        r.programma = a[++i];
      } else if (nome == L"--titolo") {
        r.titolo = a[++i];
      } else if (nome == L"--fallito") {
        r.fallito = a[++i];
      } else {
        return std::nullopt;
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (i >= a.size() || r.processo == 0 || r.pacchetto.empty() || r.programma.empty()) return std::nullopt;
  r.argomenti.assign(a.begin() + static_cast<std::ptrdiff_t>(i) + 1, a.end());
  return r;
}

// True once the shell has ended (or was already gone: its id no longer names the process that
// started at `inizio`).
bool attendi_shell(DWORD processo, std::uint64_t inizio) {
  ManigliaWin32 p(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processo));
  if (!p) return true;
  FILETIME creato{}, fine{}, kernel{}, utente{};
  if (!::GetProcessTimes(p.get(), &creato, &fine, &kernel, &utente)) return true;
  if (((std::uint64_t{creato.dwHighDateTime} << 32) | creato.dwLowDateTime) != inizio) return true;
  return ::WaitForSingleObject(p.get(), ATTESA_SHELL_MS) == WAIT_OBJECT_0;
}

// Runs the system's installer on `pacchetto` and waits for it; its exit status, or nothing when it
// did not start.
std::optional<DWORD> installa(const std::wstring& pacchetto) {
  std::wstring sistema(MAX_PATH, L'\0');
  const UINT n = ::GetSystemDirectoryW(sistema.data(), static_cast<UINT>(sistema.size()));
  if (n == 0 || n >= sistema.size()) return std::nullopt;
  sistema.resize(n);
  const std::wstring msiexec = sistema + L"\\msiexec.exe";
  auto riga = tarno::sistema::riga_di_comando(msiexec, {L"/i", pacchetto, L"/passive"});
  if (!riga) return std::nullopt;
  STARTUPINFOW avvio{};
  avvio.cb = sizeof avvio;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(msiexec.c_str(), riga->data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &avvio, &pi))
    return std::nullopt;
  ManigliaWin32 processo(pi.hProcess), filo(pi.hThread);
  ::WaitForSingleObject(processo.get(), INFINITE);
  DWORD stato = 1;
  if (!::GetExitCodeProcess(processo.get(), &stato)) return std::nullopt;
  return stato;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const fs::path io = tarno::sistema::eseguibile_corrente().value_or(fs::path());
  std::ofstream esito(io.parent_path() / L"esito.txt", std::ios::app);
  const auto r = leggi(tarno::sistema::argomenti_larghi());
  if (!r) {
    esito << "argomenti non validi\n";
    return 2;
  }
  if (!attendi_shell(r->processo, r->inizio)) {
    esito << "il programma non è finito: nessuna installazione\n";
    return 3;
  }
  const auto stato = installa(r->pacchetto);
  // 3010 and 1641: installed, a restart of the system completes it.
  const bool installato = stato && (*stato == ERROR_SUCCESS || *stato == ERROR_SUCCESS_REBOOT_REQUIRED ||
                                    *stato == ERROR_SUCCESS_REBOOT_INITIATED);
  esito << "installatore " << (stato ? std::to_string(*stato) : std::string("non avviato")) << '\n';
  ::DeleteFileW(r->pacchetto.c_str());

  std::vector<std::string> argomenti;
  for (const auto& a : r->argomenti) argomenti.push_back(stretto(a));
  if (auto avviato = tarno::sistema::avvia_processo(fs::path(r->programma), argomenti); avviato) {
    esito << "avviato " << stretto(r->programma);
    for (const auto& a : argomenti) esito << " " << a;
    esito << '\n';
  } else {
    esito << "avvio non riuscito: " << avviato.error() << '\n';
  }
  esito.close();
  if (!installato) {
    ::MessageBoxW(nullptr, r->fallito.c_str(), r->titolo.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return 1;
  }
  return 0;
}
