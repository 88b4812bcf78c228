// The run's first health check, started with the set-up step so that its answer (connection and
// TLS handshake included) is ready, or under way, when the startup page asks for it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "tarno/shell/lavoratori.hpp"

namespace tarno::shell {

// Any thread; own lock. The check runs as a task of the pool given to `avvia`, so the pool's end
// waits for it as for any other command's work.
class PrimaVerifica {
 public:
  PrimaVerifica();
  PrimaVerifica(const PrimaVerifica&) = delete;
  PrimaVerifica& operator=(const PrimaVerifica&) = delete;

  // Once, at set-up: `verifica` runs on `pool`; a second call is ignored.
  void avvia(Lavoratori& pool, std::function<bool()> verifica);
  // The started check's answer, waited for if it is still running: to the first caller only.
  // Nothing when no check was started or its answer was given already (a retry checks anew).
  std::optional<bool> prendi();

 private:
  struct Stato;
  std::shared_ptr<Stato> stato_;
};

}  // namespace tarno::shell
