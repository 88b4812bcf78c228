// Windows only: paths as the system's UTF-16 names, names compared as its file systems do, the
// program's own command line and the command line of a program it starts, and the owners of the
// system's handles and memory.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tarno/sistema/percorsi.hpp"
#include "tarno/sistema/processo.hpp"
#include "tarno/sistema/win32.hpp"
#include "tarno/prova/figlio.hpp"

namespace tarno::sistema {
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

TEST(Testo, Utf8EUtf16AndataERitorno) {
  const std::string testo = "\xC3\x96""ffnen\xE2\x80\xA6 \xF0\x9F\x93\x90 modello.stl";  // a character beyond the BMP
  EXPECT_EQ(stretto(largo(testo)), testo);
  EXPECT_EQ(largo("\xC3\xA8"), std::wstring(L"\u00E8"));
  EXPECT_EQ(largo("a\xE2\x82z"), std::wstring(L"a\uFFFDz"));  // ill-formed: replaced, never dropped
  EXPECT_EQ(stretto(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_da_percorso(percorso_da_utf8("C:\\modelli\\\xC3\xA8.stl")), "C:\\modelli\\\xC3\xA8.stl");
  EXPECT_TRUE(utf16_valido(L"a\U0001F4D0"));
  EXPECT_FALSE(utf16_valido(std::wstring(1, static_cast<wchar_t>(0xDC00))));
}

// What the system splits the line into, the program's path first.
std::vector<std::wstring> dividi(const std::wstring& riga) {
  int n = 0;
  LPWSTR* v = ::CommandLineToArgvW(riga.c_str(), &n);
  std::vector<std::wstring> esito(v, v + n);
  ::LocalFree(v);
  return esito;
}

TEST(RigaDiComando, LaRigaDiComandoTornaGliStessiArgomenti) {
  const std::wstring programma = L"C:\\Program Files\\Tarno\\tarno-3d-viewer.exe";
  const std::vector<std::wstring> argomenti = {
      L"semplice", L"", L"con spazio", L"tab\tdentro", L"\"virgolette\"", L"fine\\", L"fine con spazio\\",
      L"C:\\cartella\\", L"a\\\\\"b", L"\\\\server\\share\\x.stl", L"\u00E8 \U0001F4D0", L"--quota", L"a\"", L"\\\"",
  };
  auto riga = riga_di_comando(programma, argomenti);
  ASSERT_TRUE(riga);
  std::vector<std::wstring> attesi{programma};
  attesi.insert(attesi.end(), argomenti.begin(), argomenti.end());
  EXPECT_EQ(dividi(*riga), attesi);
  EXPECT_EQ(*riga_di_comando(L"C:\\t.exe", {L"a", L"b c"}), L"\"C:\\t.exe\" a \"b c\"");
  EXPECT_FALSE(riga_di_comando(L"C:\\a\"b.exe", {}));
  EXPECT_FALSE(riga_di_comando(L"", {}));
}

// Both "none" values of a kernel handle are never closed; a real handle is closed once.
TEST(ManigliaWin32, NessunaENullaEUnaVera) {
  EXPECT_FALSE(ManigliaWin32());
  EXPECT_FALSE(ManigliaWin32(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(ManigliaWin32(nullptr).chiudi().has_value());
  HANDLE evento = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(evento, nullptr);
  DWORD flag = 0;
  {
    ManigliaWin32 a(evento);
    ManigliaWin32 b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_TRUE(::GetHandleInformation(evento, &flag));
  }
  EXPECT_FALSE(::GetHandleInformation(evento, &flag));  // closed with its owner
  MemoriaCom<wchar_t> memoria;
  *memoria.uscita() = static_cast<wchar_t*>(::CoTaskMemAlloc(8));
  EXPECT_TRUE(memoria);
}

}  // namespace
}  // namespace tarno::sistema
