// The one same-path comparison of the shell (recent files, the watcher of the open model).
#include "tarno/files/percorso.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace tarno::files {
namespace {

namespace fs = std::filesystem;

struct Caso {
  fs::path a, b;
  bool uguali;
};

void verifica(const std::vector<Caso>& casi) {
  for (const auto& c : casi) {
    EXPECT_EQ(stesso_percorso(c.a, c.b), c.uguali) << c.a << " vs " << c.b;
    EXPECT_EQ(stesso_percorso(c.b, c.a), c.uguali) << c.b << " vs " << c.a;
  }
}

TEST(StessoPercorso, AssolutoELessicalmenteNormale) {
  const fs::path qui = fs::current_path();
  verifica({
      {"/m/a.stl", "/m/a.stl", true},
      {"/m//a.stl", "/m/a.stl", true},
      {"//m///a.stl", "/m/a.stl", true},
      {"/m/./a.stl", "/m/a.stl", true},
      {"/m/a.stl/", "/m/a.stl", true},
      {"/m/./x/.", "/m/x", true},
      {"/m/x/../a.stl", "/m/a.stl", true},  // on the text: "x" need not exist, links are not followed
      {"./a.stl", "a.stl", true},
      {"a.stl", qui / "a.stl", true},  // a relative path is taken from the current folder
      {"../a.stl", qui.parent_path() / "a.stl", true},
      {"m/a.stl", "/m/a.stl", qui == "/"},
      {"/m/a.stl", "/m/a.st", false},
      {"/m/a.stl", "/m/a.stl/b", false},
      {"/m/a.stl", "/m", false},
  });
}

}  // namespace
}  // namespace tarno::files
