/*
 * Tells whether two paths lead to the same entry by their text: both are made absolute and
 * normalised lexically, without resolving links, then compared component by component with
 * stesso_nome.
 */
#include "tarno/files/percorso.hpp"

#include <system_error>

#include "tarno/sistema/percorsi.hpp"

namespace tarno::files {
namespace {

std::filesystem::path normale(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path assoluto = std::filesystem::absolute(p, ec);
  if (ec) assoluto = p;
  std::filesystem::path n = assoluto.lexically_normal();
  // "/m/a.stl/" ends with an empty component: the same entry as "/m/a.stl".
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

bool stesso_percorso(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::filesystem::path na = normale(a), nb = normale(b);
  auto ia = na.begin(), ib = nb.begin();
  for (; ia != na.end() && ib != nb.end(); ++ia, ++ib)
    if (!sistema::stesso_nome(*ia, *ib)) return false;
  // Both must end together: "/m" is a prefix of "/m/a.stl" but not the same path.
  return ia == na.end() && ib == nb.end();
}

}  // namespace tarno::files
