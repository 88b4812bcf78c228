// Windows: the process's command line (UTF-16, split as the C runtime splits it), the running
// executable, and starting another program with a list of arguments.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <string>

#include "tarno/sistema/processo.hpp"
#include "tarno/sistema/win32.hpp"

namespace tarno::sistema {
namespace {

// CommandLineToArgvW returns the pointers and the strings in one block, so a single LocalFree
// releases them all.
struct LiberaLocale {
  void operator()(LPWSTR* p) const noexcept { ::LocalFree(p); }
};

void aggiungi_argomento(std::wstring& riga, const std::wstring& a) {
  // An empty argument must take the quoted path, or it would disappear from the line. Backslashes
  // need no change here, as no quote can follow them.
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    riga += a;
    return;
  }
  riga += L'"';
  std::size_t barre = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++barre;
      continue;
    }
    if (c == L'"') {
      riga.append(2 * barre + 1, L'\\');  // the backslashes stay backslashes, the quote a quote
    } else {
      riga.append(barre, L'\\');
    }
    barre = 0;
    riga += c;
  }
  riga.append(2 * barre, L'\\');  // before the closing quote
  riga += L'"';
}

}  // namespace

std::vector<std::wstring> argomenti_larghi() {
  int n = 0;
  const std::unique_ptr<LPWSTR, LiberaLocale> argv(::CommandLineToArgvW(::GetCommandLineW(), &n));
  if (!argv) return {};
  // The strings are copied before argv frees the block they live in.
  return std::vector<std::wstring>(argv.get(), argv.get() + n);
}

std::vector<std::string> argomenti_del_processo() {
  std::vector<std::string> argomenti;
  for (const auto& a : argomenti_larghi()) argomenti.push_back(stretto(a));
  return argomenti;
}

std::optional<std::filesystem::path> eseguibile_corrente() {
  std::wstring nome(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, nome.data(), static_cast<DWORD>(nome.size()));
    if (n == 0) return std::nullopt;
    // A name that does not fit is cut and n equals the buffer's size, so only a smaller n is a
    // complete name.
    if (n < nome.size()) {
      nome.resize(n);
      break;
    }
    // The size doubles from 260 up to 33280, the last one tried.
    if (nome.size() >= 32768) return std::nullopt;
    nome.resize(nome.size() * 2);
  }
  // Opened with no access rights, just to ask for the final path with links resolved. If this or
  // the query fails, the module's name is the answer.
  ManigliaWin32 file(::CreateFileW(nome.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::filesystem::path(nome);
  std::wstring finale(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(file.get(), finale.data(), static_cast<DWORD>(finale.size()), 0);
  // When the buffer is too small, n is the size needed with the terminating null; on success it
  // leaves the null out. The check after the second call also covers a path that grew in between.
  if (n >= finale.size()) {
    finale.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(file.get(), finale.data(), static_cast<DWORD>(finale.size()), 0);
  }
  if (n == 0 || n >= finale.size()) return std::filesystem::path(nome);
  finale.resize(n);
  // "\\?\C:\..." → "C:\...", "\\?\UNC\server\share\..." → "\\server\share\...".
  if (finale.starts_with(L"\\\\?\\UNC\\")) finale = L"\\\\" + finale.substr(8);
  else if (finale.starts_with(L"\\\\?\\")) finale = finale.substr(4);
  return std::filesystem::path(finale);
}

std::optional<std::wstring> riga_di_comando(const std::wstring& programma, const std::vector<std::wstring>& argomenti) {
  if (programma.empty() || programma.find(L'"') != std::wstring::npos) return std::nullopt;
  std::wstring riga = L"\"" + programma + L"\"";
  for (const auto& a : argomenti) {
    riga += L' ';
    aggiungi_argomento(riga, a);
  }
  return riga;
}

std::expected<void, std::string> avvia_processo(const std::filesystem::path& eseguibile,
                                                const std::vector<std::string>& argomenti) {
  std::vector<std::wstring> larghi;
  for (const auto& a : argomenti) larghi.push_back(largo(a));
  auto riga = riga_di_comando(eseguibile.native(), larghi);
  if (!riga) return std::unexpected("percorso del programma non valido");
  // CreateProcessW takes at most 32767 characters including the terminating null, which size()
  // does not count: 32766 is the longest accepted.
  if (riga->size() >= 32767) return std::unexpected("riga di comando troppo lunga");
  STARTUPINFOW avvio{};
  avvio.cb = sizeof avvio;
  PROCESS_INFORMATION processo{};
  // The command line must be writable memory, because CreateProcessW may modify it: hence data()
  // on our own string. Giving the executable separately means it is not searched for or guessed
  // from the line.
  if (!::CreateProcessW(eseguibile.c_str(), riga->data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &avvio, &processo))
    return std::unexpected("avvio non riuscito (errore " + std::to_string(::GetLastError()) + ")");
  // Closes both handles on return; the started process keeps running without them.
  ManigliaWin32 p(processo.hProcess), t(processo.hThread);
  return {};
}

}  // namespace tarno::sistema
