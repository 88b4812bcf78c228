// The disk's work of the engine (a file read into the page's memory, a deposit written into a
// file), each on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace tarno::piattaforma::webview2 {

// Threads still running when this goes are waited for: they post their end to the UI queue, which
// must outlive this, and a save under way is finished rather than cut off by the program's exit.
// Thread: the one that owns it (the UI thread).
class LavoriInDisparte {
 public:
  void avvia(std::function<void()> lavoro) {
    fili_.remove_if([](const Filo& f) { return f.finito->load(); });
    auto finito = std::make_shared<std::atomic<bool>>(false);
    fili_.push_back({finito, std::jthread([finito, lavoro = std::move(lavoro)] {
                       lavoro();
                       finito->store(true);
                     })});
  }

 private:
  struct Filo {
    std::shared_ptr<std::atomic<bool>> finito;
    std::jthread filo;  // joined when dropped
  };
  std::list<Filo> fili_;
};

}  // namespace tarno::piattaforma::webview2
