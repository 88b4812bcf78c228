/*
 * Creates the file with CreateFileW, where CREATE_NEW fails on a name already taken, so check and
 * creation are one step.
 */
#include <windows.h>

#include "file_nuovo.hpp"

namespace tarno::updates {

bool crea_file_nuovo(const std::filesystem::path& percorso) {
  const HANDLE h = ::CreateFileW(percorso.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

}  // namespace tarno::updates
