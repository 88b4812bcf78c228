// The command channel as the backend hands it to the core: what the engine says about one
// request, the answer, and the request itself.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarno::piattaforma {

using Intestazioni = std::vector<std::pair<std::string, std::string>>;  // names in lower case

// What the engine tells about one request to the command channel, before its body is read.
// These facts come from the engine, never from page script: the window that owns the calling
// web view, and the calling document's origin as the engine put it in the Origin header.
// Plain data; any thread.
struct Chiamata {
  std::string comando;            // the path after the channel's base address, not decoded
  std::string etichetta_finestra;  // "main" for the main window
  std::string metodo;             // "POST", "OPTIONS", ...
  std::optional<std::string> origine;  // absent when the engine sent no Origin
  Intestazioni intestazioni;
};

// Plain data; any thread.
struct Risposta {
  int stato = 200;  // the HTTP status
  std::string tipo;  // Content-Type
  Intestazioni intestazioni;
  std::vector<std::uint8_t> corpo;
};

// The largest request body leggi_corpo reads: a larger one is refused before it is held. The
// largest body a command takes is a model to save or a cache entry (512 MiB). Immutable.
inline constexpr std::uint64_t CORPO_MAX = std::uint64_t{1} << 30;

// One request of the command channel; answered exactly once.
class RichiestaComando {
 public:
  virtual ~RichiestaComando() = default;
  // Any thread; the facts do not change.
  virtual const Chiamata& chiamata() const = 0;
  // UI thread. Reads the whole body and calls `poi` on the UI thread with it (or with the
  // reason it could not be read, a body beyond CORPO_MAX among them). Call at most once, and only
  // after admission.
  virtual void leggi_corpo(
      std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> poi) = 0;
  // Any thread: the backend carries the answer to the UI thread. Later calls are ignored.
  virtual void rispondi(Risposta risposta) = 0;
};

}  // namespace tarno::piattaforma
