// The open files of the page transfers as the tests handle them: descriptors of the C runtime
// over the system's handles. Test code only.
#pragma once

// clang-format off
#include <windows.h>
#include <io.h>
#include <fcntl.h>
#include <sys/stat.h>
// clang-format on

#include <cstddef>
#include <filesystem>
#include <string>

#include "tarno/piattaforma/file_aperto.hpp"

namespace tarno::prova {

inline HANDLE maniglia_di(std::intptr_t fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(static_cast<int>(fd))); }

// The path an open file of this process was opened by, as the system names it now.
inline std::filesystem::path nome_di(const piattaforma::FileAperto& file) {
  wchar_t nome[32768];
  const DWORD n = ::GetFinalPathNameByHandleW(maniglia_di(file.maniglia()), nome, 32768, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 32768) return {};
  std::wstring p(nome, n);
  if (p.starts_with(L"\\\\?\\UNC\\")) p = L"\\\\" + p.substr(8);
  else if (p.starts_with(L"\\\\?\\")) p = p.substr(4);
  return std::filesystem::path(p);
}
// Another descriptor of the same open file, as another process would get it.
inline int duplica(const piattaforma::FileAperto& file) { return ::_dup(static_cast<int>(file.maniglia())); }
// Writes `n` bytes at the file's start; true when all went in.
inline bool scrivi_dall_inizio(int fd, const void* dati, std::size_t n) {
  OVERLAPPED dove{};
  DWORD scritti = 0;
  return ::WriteFile(maniglia_di(fd), dati, static_cast<DWORD>(n), &scritti, &dove) && scritti == n;
}
inline void chiudi_fd(std::intptr_t fd) noexcept { ::_close(static_cast<int>(fd)); }
// Creates `percorso`, which must not exist, open for reading and writing; -1 on failure.
inline int crea_esclusivo(const std::filesystem::path& percorso) {
  return ::_wopen(percorso.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
// A FIFO without a writer at `percorso`: Windows keeps none in its file systems.
inline bool crea_fifo(const std::filesystem::path&) { return false; }

}  // namespace tarno::prova
