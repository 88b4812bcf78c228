// Every report of one folder watch, in order, with the thread it came on: what the tests of each
// system's folder watch check their reports against. Test code only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tarno/piattaforma/osservazione_cartella.hpp"

namespace tarno::prova {

// Any thread.
struct RegistroCartella {
  std::mutex blocco;
  std::condition_variable arrivato;
  std::vector<piattaforma::RapportoCartella> rapporti;
  std::vector<std::thread::id> fili;

  // The handler: holds the registry through a shared_ptr, so that a test can see it released.
  static piattaforma::GestoreCartella gestore(const std::shared_ptr<RegistroCartella>& r) {
    return [r](piattaforma::RapportoCartella rapporto) {
      const std::lock_guard b(r->blocco);
      r->rapporti.push_back(std::move(rapporto));
      r->fili.push_back(std::this_thread::get_id());
      r->arrivato.notify_all();
    };
  }
  // Waits until a report from the `dal`-th on satisfies `cerca` (true) or 10 s pass (false).
  template <typename F>
  bool attendi(F cerca, std::size_t dal = 0) {
    std::unique_lock b(blocco);
    return arrivato.wait_for(b, std::chrono::seconds(10), [&] {
      for (std::size_t i = dal; i < rapporti.size(); ++i)
        if (cerca(rapporti[i])) return true;
      return false;
    });
  }
  std::vector<piattaforma::RapportoCartella> copia() {
    const std::lock_guard b(blocco);
    return rapporti;
  }
  std::size_t quanti() {
    const std::lock_guard b(blocco);
    return rapporti.size();
  }
};

// A search for `attendi`: a report of `tipo` about `percorso` alone.
inline auto evento(piattaforma::EventoCartella::Tipo tipo, std::filesystem::path percorso) {
  return [tipo, percorso = std::move(percorso)](const piattaforma::RapportoCartella& r) {
    return r && r->tipo == tipo && r->percorsi == std::vector<std::filesystem::path>{percorso};
  };
}

}  // namespace tarno::prova
