// Stands in for the whole shell beside a copy of the launcher: appends one line per start to the
// file named by TARNO_REGISTRO_AVVII, tab-separated: its arguments (argv[0] first), then the
// working folder and DESKTOP_STARTUP_ID; then ends with status 9.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* file = std::getenv("TARNO_REGISTRO_AVVII");
  if (!file) return 2;
  std::string riga;
  for (int i = 0; i < argc; ++i) riga += std::string(argv[i]) + '\t';
  char cartella[4096];
  riga += getcwd(cartella, sizeof cartella) ? cartella : "?";
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  riga += std::string("\t") + (id ? id : "-") + '\n';
  std::FILE* f = std::fopen(file, "a");
  if (!f) return 3;
  std::fwrite(riga.data(), 1, riga.size(), f);
  return std::fclose(f) == 0 ? 9 : 3;
}
