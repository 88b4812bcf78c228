#include "tarno/files/avanzamento.hpp"

#include <algorithm>
#include <cmath>

namespace tarno::files {

Indicatore indicatore(std::string_view stato, std::optional<double> valore) {
  if (stato == "percento") {
    const double v = valore.value_or(0.0);
    // NaN cannot come from JSON; treat it as nothing all the same.
    const double limitato = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 100.0);
    return {StatoIndicatore::Normale, static_cast<int>(std::trunc(limitato))};
  }
  if (stato == "indeterminato") return {StatoIndicatore::Indeterminato, 0};
  return {};
}

}  // namespace tarno::files
