// Linux: file names are bytes; letter case counts and a backslash is part of a name.
#include <gtest/gtest.h>

#include "tarno/files/percorso.hpp"

namespace tarno::files {
namespace {

TEST(StessoPercorsoPosix, MaiuscoleEByteContano) {
  struct Caso {
    const char* a;
    const char* b;
    bool uguali;
  };
  for (const auto& c : {Caso{"/m/A.stl", "/m/a.stl", false},
                        Caso{"/M/a.stl", "/m/a.stl", false},
                        Caso{"/m/a.stl", "/m\\a.stl", false},
                        Caso{"/m\\a.stl", "/m\\a.stl", true},
                        Caso{"/m/\xc3\xa9.stl", "/m/e\xcc\x81.stl", false}}) {  // two normal forms of é
    EXPECT_EQ(stesso_percorso(c.a, c.b), c.uguali) << c.a << " vs " << c.b;
    EXPECT_EQ(stesso_percorso(c.b, c.a), c.uguali) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace tarno::files
