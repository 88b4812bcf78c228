// A helper program of a test, started beside the test's own program with its standard output
// through a pipe. Windows only; test code only.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarno::prova {

// `programma` (a file name beside the running test) started with `argomenti`. Closed (and
// killed, if still running) on destruction. One thread at a time.
class Figlio {
 public:
  Figlio(const std::wstring& programma, const std::wstring& argomenti) {
    std::wstring percorso(MAX_PATH, L'\0');
    percorso.resize(::GetModuleFileNameW(nullptr, percorso.data(), MAX_PATH));
    percorso = std::filesystem::path(percorso).replace_filename(programma).native();
    std::wstring riga = L"\"" + percorso + L"\" " + argomenti;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE scrittura = nullptr;
    if (!::CreatePipe(&lettura_, &scrittura, &sa, 0)) throw std::runtime_error("CreatePipe");
    ::SetHandleInformation(lettura_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = scrittura;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    const BOOL avviato = ::CreateProcessW(percorso.c_str(), riga.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &si, &pi);
    ::CloseHandle(scrittura);
    if (!avviato) {
      ::CloseHandle(lettura_);
      throw std::runtime_error("CreateProcessW");
    }
    ::CloseHandle(pi.hThread);
    processo_ = pi.hProcess;
  }
  Figlio(const Figlio&) = delete;
  Figlio& operator=(const Figlio&) = delete;
  ~Figlio() {
    uccidi();
    ::CloseHandle(processo_);
    ::CloseHandle(lettura_);
  }
  // The next line of its output, without the line end ("" at the end of the output).
  std::string riga() {
    std::string testo;
    char c = 0;
    DWORD letti = 0;
    while (::ReadFile(lettura_, &c, 1, &letti, nullptr) && letti == 1 && c != '\n') testo.push_back(c);
    if (testo.ends_with('\r')) testo.pop_back();  // the C runtime's text mode
    return testo;
  }
  // The rest of its output, to its end.
  std::string resto() {
    std::string testo;
    char blocco[4096];
    DWORD letti = 0;
    while (::ReadFile(lettura_, blocco, sizeof blocco, &letti, nullptr) && letti > 0) testo.append(blocco, letti);
    return testo;
  }
  // Ends it now, as a crash or a power cut would: no code of its own runs.
  void uccidi() {
    ::TerminateProcess(processo_, 9);
    ::WaitForSingleObject(processo_, INFINITE);
  }
  // Its exit status, once it has ended.
  DWORD uscita() {
    ::WaitForSingleObject(processo_, INFINITE);
    DWORD codice = 0;
    ::GetExitCodeProcess(processo_, &codice);
    return codice;
  }

 private:
  HANDLE processo_ = nullptr;
  HANDLE lettura_ = nullptr;
};

}  // namespace tarno::prova
