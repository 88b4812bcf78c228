// Windows only: paths as the system's UTF-16 names, names compared as its file systems do, and the
// program's own command line.
// clang-format off
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tarno/files/percorsi.hpp"
#include "tarno/files/riga_di_comando_win.hpp"
#include "tarno/prova/figlio.hpp"

namespace tarno::files {
namespace {

TEST(PercorsiWindows, NomiUtf16) {
  EXPECT_TRUE(percorso_da_utf8("C:\\modelli\\gi\xC3\xB9.stl").native() == L"C:\\modelli\\gi\u00F9.stl");
  EXPECT_TRUE(percorso_da_utf8("\xF0\x9F\x98\x80").native() == L"\U0001F600");
  EXPECT_TRUE(percorso_da_utf8("a\xFF.stl").native() == L"a\uFFFD.stl");  // names nothing
  EXPECT_EQ(utf8_da_percorso(std::filesystem::path(L"C:\\\u20AC\\gi\u00F9.stl")),
            "C:\\\xE2\x82\xAC\\gi\xC3\xB9.stl");
  // An unpaired surrogate: a valid Windows name with no exact UTF-8 text.
  const std::filesystem::path solitario(std::wstring(L"a") + wchar_t(0xD800) + L".stl");
  EXPECT_FALSE(utf8_esatto(solitario).has_value());
  EXPECT_EQ(utf8_da_percorso(solitario), "a\xEF\xBF\xBD.stl");
}

TEST(PercorsiWindows, NomiSenzaRiguardoAlleMaiuscole) {
  EXPECT_TRUE(stesso_nome(L"Modello.STL", L"modello.stl"));
  EXPECT_TRUE(stesso_nome(L"C:", L"c:"));
  EXPECT_TRUE(stesso_nome(percorso_da_utf8("GI\xC3\x99.stl"), percorso_da_utf8("gi\xC3\xB9.stl")));  // GIÙ
  EXPECT_FALSE(stesso_nome(L"modello.stl", L"modello.stl.bak"));
  EXPECT_FALSE(stesso_nome(L"a", L""));
}

// The command line of a child process, as this program's argomenti_del_processo() reads it:
// the child (eco_argomenti.exe, beside this program) prints each argument in hexadecimal UTF-8.
std::vector<std::string> argomenti_nel_figlio(const std::wstring& argomenti) {
  prova::Figlio figlio(L"eco_argomenti.exe", argomenti);
  const std::string uscita = figlio.resto();
  figlio.uscita();

  std::vector<std::string> righe;
  std::size_t inizio = 0;
  for (std::size_t fine; (fine = uscita.find('\n', inizio)) != std::string::npos; inizio = fine + 1) {
    std::string testo;
    for (std::size_t i = inizio; i + 1 < fine; i += 2)
      testo.push_back(static_cast<char>(std::stoi(uscita.substr(i, 2), nullptr, 16)));
    righe.push_back(testo);
  }
  if (!righe.empty()) righe.erase(righe.begin());  // the program's own path
  return righe;
}

TEST(RigaDiComando, ArgomentiUtf16InUtf8) {
  const std::vector<std::string> attesi = {
      "--quota",
      "C:\\modelli\\gi\xC3\xB9 \xE2\x82\xAC.stl",   // a space inside quotes
      "\xE6\xA8\xA1\xE5\x9E\x8B.3mf",
      "\xF0\x9F\x98\x80.glb",
      "file:///C:/a%20b.stl",
      "a\"b",                                        // an escaped quote
      "",                                            // an empty argument
  };
  EXPECT_EQ(argomenti_nel_figlio(L"--quota \"C:\\modelli\\gi\u00F9 \u20AC.stl\" \u6A21\u578B.3mf "
                                 L"\U0001F600.glb file:///C:/a%20b.stl a\\\"b \"\""),
            attesi);
}

}  // namespace
}  // namespace tarno::files
