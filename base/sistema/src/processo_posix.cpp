// Linux: the process's arguments and executable as the kernel shows them under /proc/self.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "tarno/sistema/descrittore.hpp"
#include "tarno/sistema/file.hpp"
#include "tarno/sistema/processo.hpp"

namespace tarno::sistema {

std::vector<std::string> argomenti_del_processo() {
  int fd;
  do {
    fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const FileAperto riga(fd);
  if (!riga) return {};
  // Each argument ended by a NUL; the file has no size to ask for beforehand.
  std::string testo;
  std::uint8_t blocco[4096];
  for (;;) {
    const auto n = riga.leggi_a(blocco, testo.size());
    if (!n) return {};
    if (*n == 0) break;
    testo.append(reinterpret_cast<const char*>(blocco), *n);
  }
  std::vector<std::string> argomenti;
  for (std::size_t inizio = 0; inizio < testo.size();) {
    const std::size_t fine = testo.find('\0', inizio);
    if (fine == std::string::npos) {
      argomenti.push_back(testo.substr(inizio));
      break;
    }
    argomenti.push_back(testo.substr(inizio, fine - inizio));
    inizio = fine + 1;
  }
  return argomenti;
}

std::optional<std::filesystem::path> eseguibile_corrente() {
  std::error_code ec;
  std::filesystem::path percorso = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !percorso.is_absolute()) return std::nullopt;
  return percorso;
}

}  // namespace tarno::sistema
