// The backend's own decisions, each a pure function: the single instance's message, menu texts
// and accelerators, what may go to the browser, the first language.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "istanza.hpp"
#include "menu.hpp"
#include "sistema.hpp"

namespace tarno::piattaforma::win32 {
namespace {

// The second argument is empty and another holds quotes, so argument boundaries must survive
// without separators or quoting. \U0001F4D0 lies beyond the 16-bit range and is two wchar_t on
// Windows, a valid surrogate pair that leggi must accept.
TEST(Istanza, MessaggioAndataERitorno) {
  const Consegna c{L"C:\\Lavori\\\u00E8", {L"C:\\Programmi\\tarno.exe", L"--quota", L"", L"a \"b\".stl",
                                           std::wstring(L"\U0001F4D0.stl")}};
  const auto m = componi(c);
  auto letto = leggi(m);
  ASSERT_TRUE(letto) << letto.error();
  EXPECT_EQ(letto->cartella, c.cartella);
  EXPECT_EQ(letto->argomenti, c.argomenti);
}

TEST(Istanza, MessaggiMalformatiRifiutati) {
  const auto buono = componi({L"C:\\", {L"tarno.exe", L"a.stl"}});
  // Damages a copy of the good message, so each case built with it differs from a readable one by
  // a single edit.
  auto con = [&](auto modifica) {
    auto m = buono;
    modifica(m);
    return m;
  };
  struct Caso {
    const char* cosa;
    std::vector<std::uint8_t> messaggio;
  };
  // Offsets follow the message's layout: the mark from byte 0, the argument count from byte 4, a
  // length from byte 8. FF FF FF 7F there reads, low byte first, as 2147483647, far past the end.
  // The explicit length 3 keeps the NUL inside "a\0b". With two-byte wchar_t, MESSAGGIO_MAX / 2
  // characters already fill MESSAGGIO_MAX bytes before the rest is counted.
  const std::vector<Caso> casi = {
      {"empty", {}},
      {"wrong mark", con([](auto& m) { m[0] = 'X'; })},
      {"cut short", con([](auto& m) { m.pop_back(); })},
      {"trailing byte", con([](auto& m) { m.push_back(0); })},
      {"no program path", componi({L"C:\\", {}})},
      {"count beyond the message", con([](auto& m) { m[4] = 0xFF; m[5] = 0xFF; })},
      {"length beyond the message", con([](auto& m) { m[8] = 0xFF; m[9] = 0xFF; m[10] = 0xFF; m[11] = 0x7F; })},
      {"unpaired surrogate", componi({L"C:\\", {L"tarno.exe", std::wstring(1, static_cast<wchar_t>(0xDC00))}})},
      {"NUL inside", componi({L"C:\\", {L"tarno.exe", std::wstring(L"a\0b", 3)}})},
      {"beyond the limit", componi({L"C:\\", {L"tarno.exe", std::wstring(MESSAGGIO_MAX / 2, L'a')}})},
  };
  for (const auto& c : casi) EXPECT_FALSE(leggi(c.messaggio)) << c.cosa;
}

TEST(Menu, TestiLetteraliEAcceleratori) {
  // A single & in a Win32 menu text underlines the next character instead of showing.
  EXPECT_EQ(etichetta_letterale("Salva & esci"), L"Salva && esci");
  // An already doubled & is doubled again: two characters in, four out, shown as two.
  EXPECT_EQ(etichetta_letterale("&&"), L"&&&&");
  EXPECT_EQ(etichetta_letterale("a\tb"), L"a b");  // a tab would open the accelerator column
  // The literal is split after \x96 because a hex escape takes in every hex digit that follows,
  // and the two f's would join it.
  EXPECT_EQ(etichetta_letterale("\xC3\x96""ffnen\xE2\x80\xA6"), L"\u00D6ffnen\u2026");

  struct Caso {
    const char* testo;
    BYTE fvirt;
    WORD tasto;
    const wchar_t* nome;
  };
  // Virtual-key codes of letters and digits equal their uppercase ASCII codes, hence 'O' for both
  // "O" and "o".
  for (const auto& c : {Caso{"CmdOrCtrl+O", FVIRTKEY | FCONTROL, 'O', L"Ctrl+O"},
                        Caso{"CmdOrCtrl+o", FVIRTKEY | FCONTROL, 'O', L"Ctrl+O"}, Caso{"F11", FVIRTKEY, VK_F11, L"F11"},
                        Caso{"F5", FVIRTKEY, VK_F5, L"F5"}, Caso{"Ctrl+Shift+S", FVIRTKEY | FCONTROL | FSHIFT, 'S', L"Ctrl+Shift+S"},
                        Caso{"Alt+4", FVIRTKEY | FALT, '4', L"Alt+4"}}) {
    auto t = tasto_di(c.testo);
    ASSERT_TRUE(t) << c.testo;
    EXPECT_EQ(t->accel.fVirt, c.fvirt) << c.testo;
    EXPECT_EQ(t->accel.key, c.tasto) << c.testo;
    EXPECT_EQ(t->nome, c.nome) << c.testo;
  }
  // Windows defines function keys F1 to F24, so F0 and F25 fall just outside either end.
  for (const char* nessuno : {"", "F0", "F25", "Meta+O", "CmdOrCtrl+", "CmdOrCtrl+Esc", "+"})
    EXPECT_FALSE(tasto_di(nessuno)) << nessuno;
}

TEST(Browser, SoloIndirizziHttpAssoluti) {
  for (const char* si : {"https://www.tarno.example/viewer-3d/viewer", "HTTP://x.example/", "https://a/b?c=d#e"})
    EXPECT_TRUE(indirizzo_per_il_browser(si)) << si;
  for (const char* no : {"", "C:\\Windows\\System32\\calc.exe", "file:///C:/a.exe", "calc", "https://",
                         "javascript:alert(1)", "ms-settings:", "\\\\server\\share\\x.exe", "https://a b",
                         "https://a\nb", "mailto:a@b"})
    EXPECT_FALSE(indirizzo_per_il_browser(no)) << no;
}

TEST(Lingua, PrimoNomeDellaLista) {
  // The 14 characters are 5 + 1 + 5 + 1 + 1 written out, plus the literal's own terminator.
  EXPECT_EQ(primo_nome(std::wstring(L"fr-CA\0en-US\0\0", 14)), L"fr-CA");
  EXPECT_EQ(primo_nome(std::wstring(L"\0\0", 2)), L"");
  EXPECT_EQ(primo_nome(L""), L"");
}

}  // namespace
}  // namespace tarno::piattaforma::win32
