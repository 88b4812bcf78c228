// A store's file written by a thread of its own, so that whoever changes the store never waits
// for the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "tarno/sincro/condizione.hpp"

namespace tarno::files {

// One writer thread for one file. `affida(scrittura)` hands over the work that writes the file's
// whole new content (a function that replaces it, typically with scrivi_atomico, and reports
// nothing) and returns at once. The writes run on the thread, one at a time, in the order they
// were handed over; a write handed over while another one waits replaces the waiting one, which
// then never runs: after a burst of changes only the last state is written, and the file always
// ends with the last one handed over.
//
// Threads and locks: affida and attendi from any thread except the writer's own (attendi there
// would wait for itself). The own lock is held only to hand over and to take work, never while a
// write runs, so affida may be called under a caller's lock; a write must not take a lock under
// which affida is called. A write must not throw. The destructor runs the write still waiting,
// then ends the thread: nothing handed over before it is lost.
class Scrivano {
 public:
  Scrivano();
  ~Scrivano();
  Scrivano(const Scrivano&) = delete;
  Scrivano& operator=(const Scrivano&) = delete;

  void affida(std::function<void()> scrittura);
  // Blocks until every write handed over before the call has run (or was replaced by a later
  // one that has run).
  void attendi();

 private:
  void ciclo(std::stop_token fermo);

  std::mutex blocco_;  // guards the fields below, not the thread
  sincro::Condizione segnale_;
  std::function<void()> in_attesa_;  // the next write; empty when none waits
  std::uint64_t affidate_ = 0;       // writes handed over so far
  std::uint64_t concluse_ = 0;       // of them, those written or replaced by a written one
  std::jthread filo_;                // last: started once the rest exists
};

}  // namespace tarno::files
