// Stands in for the shell's executable in a copy of the release bundle: appends one line per
// launch to the file named by TARNO_REGISTRO_ARGOMENTI, its arguments (the program's path
// first) separated by a tab, so a test can see exactly what a desktop entry ran.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* file = std::getenv("TARNO_REGISTRO_ARGOMENTI");
  if (!file) return 2;
  std::string riga;
  for (int i = 0; i < argc; ++i) {
    if (i) riga += '\t';
    riga += argv[i];
  }
  riga += '\n';
  std::FILE* f = std::fopen(file, "a");
  if (!f) return 3;
  std::fwrite(riga.data(), 1, riga.size(), f);
  return std::fclose(f) == 0 ? 0 : 3;
}
