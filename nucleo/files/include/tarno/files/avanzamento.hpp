// Progress reported by the page, as the indicator on the application's launcher or taskbar entry.
#pragma once

#include <optional>
#include <string_view>

namespace tarno::files {

enum class StatoIndicatore { Nessuno, Normale, Indeterminato };

struct Indicatore {
  StatoIndicatore stato = StatoIndicatore::Nessuno;
  int valore = 0;  // out of 100; only meaningful in the Normale state
  bool operator==(const Indicatore&) const = default;
};

// Pure; any thread. "percento" gives a bar whose value is `valore` (nothing counts as 0) limited
// to 0..100 and truncated; "indeterminato" the moving indicator; any other text none. The
// comparison is exact and case-sensitive.
Indicatore indicatore(std::string_view stato, std::optional<double> valore);

}  // namespace tarno::files
