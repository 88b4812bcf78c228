// The shell's named commands: what an invocation carries, what a command answers, and the one
// table of commands with the pages that may call each.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarno/piattaforma/piattaforma.hpp"
#include "tarno/shell/intake.hpp"
#include "tarno/trasporto/trasporto.hpp"

namespace tarno::shell {

using Json = nlohmann::ordered_json;
using Byte = std::vector<std::uint8_t>;

// Raw bytes the page left in its own process (trasporto::Deposito): the command has them written,
// where it wants them, through a Scrittura; they never come into the shell's process.
using trasporto::Deposito;
using trasporto::prende_deposito;

// A raw body larger than the channel reads (piattaforma::CORPO_MAX), as the invocation function
// announced it ("tarno-byte"). The channel never reads it: the command makes its own checks, in its
// own order, knowing only the size, and answers the first that fails; such a body can never be
// stored or written.
struct CorpoNonTenuto {
  std::uint64_t byte = 0;
};

// An admitted invocation. The body is a JSON object or raw bytes (here, deposited in the page's
// process, or too large to be held at all), never two of them.
struct Invocazione {
  std::string comando;
  std::variant<Json, Byte, Deposito, CorpoNonTenuto> corpo;
  piattaforma::Intestazioni intestazioni;  // names in lower case
  std::string finestra;                    // label of the calling window
};

// JSON text already serialised by the subsystem that answers.
struct JsonTesto {
  std::string testo;
};
// The error is the short Italian text the page's promise rejects with.
struct Scrittura;
// Nothing (JSON null), a JSON value, raw bytes, an open file that goes to the page, or a write of
// the page's bytes into a file.
using Risultato = std::variant<std::monostate, Json, JsonTesto, Byte, FileSuDisco, Scrittura>;
using Esito = std::expected<Risultato, std::string>;

// A command that writes the page's bytes (a Deposito, or the raw body it holds) made its checks
// and answers this: the channel hands `verso` to the module of model bytes, which prepares the
// target, fills it and completes it in the order the writes were asked for
// (trasporto::Trasporto::verso_file), then answers `esito` of the outcome (which must not be
// another Scrittura).
struct Scrittura {
  trasporto::VersoFile verso;
  std::function<Esito(std::expected<void, std::string>)> esito;
};

enum class Pagine { Locali, Remote };  // pages from the asset table, or the viewer's origin
enum class Esecuzione { Sincrona, Asincrona, Differita };

class Servizi;
class Lavoratori;

// How a deferred command answers: `rispondi` exactly once, from any thread; it may hand blocking
// work to `lavoratori` meanwhile. Work whose effects must land in the order the calls arrived
// (writes of the cache's entries: the last call of a key wins) goes to `in_ordine`, one task at a
// time in order of submission.
struct Seguito {
  Lavoratori& lavoratori;
  Lavoratori& in_ordine;
  std::function<void(Esito)> rispondi;
};

struct Comando {
  std::string_view nome;
  Pagine pagine;
  Esecuzione esecuzione;
  // Sincrona: runs on the UI thread. Asincrona: runs on a worker thread and touches only
  // thread-safe parts of Servizi. Null for a deferred command.
  Esito (*esegui)(Servizi&, Invocazione&) = nullptr;
  // Differita: starts on the UI thread and answers later through the Seguito, so that nothing
  // waits while, for example, the user decides in a dialog. Null for the other kinds.
  void (*avvia)(Servizi&, Invocazione&&, Seguito) = nullptr;
};

// The whole table, sorted by name. Immutable; any thread.
std::span<const Comando> comandi();
// Exact, case-sensitive lookup; null when there is no such command.
const Comando* trova_comando(std::string_view nome);
// "allow-file-in-attesa" / "deny-file-in-attesa" for "file_in_attesa".
std::string permesso(std::string_view comando, bool consenti);

// Argument decoding shared by the commands. A missing key or a wrong type is the channel's
// argument error, naming the key and the command; the command then does not run.
std::expected<std::uint64_t, std::string> argomento_intero(const Invocazione& inv, std::string_view chiave);
std::expected<std::string, std::string> argomento_testo(const Invocazione& inv, std::string_view chiave);
// A number, or nothing when the key is absent or null.
std::expected<std::optional<double>, std::string> argomento_numero_facoltativo(const Invocazione& inv,
                                                                              std::string_view chiave);
std::expected<bool, std::string> argomento_booleano(const Invocazione& inv, std::string_view chiave);
// A request header usable by a raw-body command: present and made only of visible ASCII and tabs.
std::optional<std::string> intestazione_usabile(const Invocazione& inv, std::string_view nome);

}  // namespace tarno::shell
