// The open files of the page transfers as the tests handle them: the system's handles. Test code
// only.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "tarno/sistema/file.hpp"

namespace tarno::prova {

// The path an open file of this process was opened by, as the system names it now.
inline std::filesystem::path nome_di(const sistema::FileAperto& file) {
  wchar_t nome[32768];
  const DWORD n = ::GetFinalPathNameByHandleW(file.get(), nome, 32768, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 32768) return {};
  std::wstring p(nome, n);
  if (p.starts_with(L"\\\\?\\UNC\\")) p = L"\\\\" + p.substr(8);
  else if (p.starts_with(L"\\\\?\\")) p = p.substr(4);
  return std::filesystem::path(p);
}
// Creates `percorso`, which must not exist, open for reading and writing; none on failure.
inline sistema::FileAperto crea_esclusivo(const std::filesystem::path& percorso) {
  return sistema::FileAperto(::CreateFileW(percorso.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}
// A FIFO without a writer at `percorso`: Windows keeps none in its file systems.
inline bool crea_fifo(const std::filesystem::path&) { return false; }

}  // namespace tarno::prova
