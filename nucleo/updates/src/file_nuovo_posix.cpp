/*
 * Creates the file with open(2), where O_CREAT with O_EXCL makes the existence check and the
 * creation one atomic step.
 */
#include <fcntl.h>
#include <unistd.h>

#include "file_nuovo.hpp"

namespace tarno::updates {

bool crea_file_nuovo(const std::filesystem::path& percorso) {
  const int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace tarno::updates
