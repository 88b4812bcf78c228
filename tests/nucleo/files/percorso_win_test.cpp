// Windows: file names compare without regard to letter case; "\" and "/" both divide components.
#include <gtest/gtest.h>

#include "tarno/files/percorso.hpp"

namespace tarno::files {
namespace {

TEST(StessoPercorsoWin, MaiuscoleNonContano) {
  struct Caso {
    const wchar_t* a;
    const wchar_t* b;
    bool uguali;
  };
  for (const auto& c : {Caso{L"C:\\m\\A.stl", L"c:\\M\\a.STL", true},
                        Caso{L"C:\\m\\a.stl", L"C:/m/a.stl", true},
                        Caso{L"C:\\m\\\u00c9.stl", L"C:\\m\\\u00e9.stl", true},
                        Caso{L"C:\\m\\a.stl", L"D:\\m\\a.stl", false},
                        Caso{L"C:\\m\\a.stl", L"C:\\m\\b.stl", false}}) {
    EXPECT_EQ(stesso_percorso(c.a, c.b), c.uguali);
    EXPECT_EQ(stesso_percorso(c.b, c.a), c.uguali);
  }
}

}  // namespace
}  // namespace tarno::files
