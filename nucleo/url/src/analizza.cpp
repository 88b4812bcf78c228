// The basic URL parser: one pass of a state machine over the input's bytes. All delimiters are
// ASCII, so working on UTF-8 bytes gives the same result as working on code points, and
// percent-encoding a non-ASCII code point is percent-encoding each of its bytes.
#include <string>

#include "interno.hpp"

namespace tarno::url {

using interno::Insieme;

namespace {

// Where the parser stands in its state machine.
enum class StatoAnalisi {
  InizioSchema,
  Schema,
  SenzaSchema,
  SpecialeRelativoOAutorita,
  PathOAutorita,
  Relativo,
  BarraRelativa,
  BarreAutoritaSpeciale,
  IgnoraBarreAutoritaSpeciale,
  Autorita,
  Host,
  Porta,
  File,
  BarraFile,
  HostFile,
  InizioPath,
  Path,
  PathOpaco,
  Query,
  Fragment,
};

// c() gives bytes as 0 to 255, so -1 cannot be mistaken for one, NUL included.
constexpr int FINE = -1;

bool lettera_unita(std::string_view s) {
  return s.size() == 2 && interno::alfa(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Stored segments are tested with this stricter form, because Path rewrites a leading "C|" to "C:"
// before storing it.
bool lettera_unita_normalizzata(std::string_view s) {
  return s.size() == 2 && interno::alfa(s[0]) && s[1] == ':';
}

// The letter must fill a whole segment: "C|/x" and "C:" pass, "C:x" does not.
bool inizia_con_lettera_unita(std::string_view s) {
  if (s.size() < 2 || !lettera_unita(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool segmento_punto(std::string_view s) { return s == "." || caratteri::uguali_senza_maiuscole(s, "%2e"); }

// The encoded spellings are compared as well because the path is never decoded: "%2E." reaches
// this point as written.
bool segmento_due_punti(std::string_view s) {
  return s == ".." || caratteri::uguali_senza_maiuscole(s, ".%2e") ||
         caratteri::uguali_senza_maiuscole(s, "%2e.") || caratteri::uguali_senza_maiuscole(s, "%2e%2e");
}

// The input without leading and trailing C0 controls and spaces, without tabs and newlines,
// and with invalid UTF-8 replaced by U+FFFD.
std::string prepara(std::string_view input) {
  std::size_t inizio = 0, fine = input.size();
  while (inizio < fine && static_cast<unsigned char>(input[inizio]) <= 0x20) ++inizio;
  while (fine > inizio && static_cast<unsigned char>(input[fine - 1]) <= 0x20) --fine;
  std::string uscita;
  uscita.reserve(fine - inizio);
  for (std::size_t i = inizio; i < fine; ++i) {
    const char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') uscita.push_back(c);
  }
  if (!interno::utf8_valido(uscita)) return interno::utf8_ripulito(uscita);
  return uscita;
}

}  // namespace

// A state machine for one run over prepared input. base_ is borrowed and must outlive esegui. Each
// turn handles the byte at p_ and the loop then steps forward, so a state that wants its successor
// to see the same byte does --p_ first; p_ is signed because this can take it to -1. buffer_
// passes between states and has to be empty when a new component starts, except where HostFile
// hands a drive letter to Path.
class Analizzatore {
 public:
  Analizzatore(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::expected<Url, Errore> esegui();

 private:
  // The cast to unsigned char keeps non-ASCII bytes positive, so that none compares equal to FINE.
  int c() const {
    return p_ >= 0 && static_cast<std::size_t>(p_) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p_)])
               : FINE;
  }
  // The input after the current code point.
  std::string_view resto() const {
    const auto da = static_cast<std::size_t>(p_ + 1);
    return da <= input_.size() ? std::string_view(input_).substr(da) : std::string_view();
  }
  std::string_view da_qui() const {
    const auto da = static_cast<std::size_t>(p_);
    return da <= input_.size() ? std::string_view(input_).substr(da) : std::string_view();
  }
  // Length of the run of bytes, from the current one on, for which `ordinario` holds. The
  // states below copy such a run at once where byte by byte would give the same result.
  template <class F>
  std::size_t corsa(F ordinario) const {
    // Needs p_ to be at least 0. The result is 0 when the current byte itself fails the test or
    // the input is over.
    auto i = static_cast<std::size_t>(p_);
    while (i < input_.size() && ordinario(static_cast<unsigned char>(input_[i]))) ++i;
    return i - static_cast<std::size_t>(p_);
  }
  // Leaves p_ on the last byte copied, since the loop adds one more: with p_ at 4 and n at 3, p_
  // becomes 6 and the next byte read is 7. n must be at least 1; with 0 the pointer would step
  // back and the same byte would be read for ever.
  void copia_corsa(std::string& destinazione, std::size_t n) {
    destinazione.append(input_, static_cast<std::size_t>(p_), n);
    p_ += static_cast<long>(n) - 1;
  }
  // A backslash separates only under a special scheme; elsewhere it is ordinary content.
  bool barra(int ch) const { return ch == '/' || (speciale_ && ch == '\\'); }

  // The scheme is set only through here, which keeps speciale_ in step with it.
  void imposta_schema(std::string s) {
    u_.scheme_ = std::move(s);
    speciale_ = url::speciale(u_.scheme_);
  }
  void copia_autorita(const Url& b) {
    u_.username_ = b.username_;
    u_.password_ = b.password_;
    u_.host_ = b.host_;
    u_.ha_host_ = b.ha_host_;
    u_.port_ = b.port_;
  }
  void copia_path(const Url& b) {
    u_.opaco_ = b.opaco_;
    u_.path_opaco_ = b.path_opaco_;
    u_.segmenti_ = b.segmenti_;
  }
  void copia_query(const Url& b) {
    u_.query_ = b.query_;
    u_.ha_query_ = b.ha_query_;
  }
  void accorcia_path() {
    auto& s = u_.segmenti_;
    if (u_.scheme_ == "file" && s.size() == 1 && lettera_unita_normalizzata(s[0])) return;
    if (!s.empty()) s.pop_back();
  }
  void apri_query() {
    u_.query_.clear();
    u_.ha_query_ = true;
    stato_ = StatoAnalisi::Query;
  }
  void apri_fragment() {
    u_.fragment_.clear();
    u_.ha_fragment_ = true;
    stato_ = StatoAnalisi::Fragment;
  }
  void togli_query() {
    u_.query_.clear();
    u_.ha_query_ = false;
  }

  std::string input_;
  const Url* base_;
  Url u_;
  bool speciale_ = false;
  StatoAnalisi stato_ = StatoAnalisi::InizioSchema;
  std::string buffer_;
  bool chiocciola_vista_ = false;
  bool tra_parentesi_ = false;
  bool password_vista_ = false;
  long p_ = 0;
};

std::expected<Url, Errore> Analizzatore::esegui() {
  // A turn that ends with p_ at or past the end stops the loop. A state that steps back at FINE
  // gets one more turn, in which the next state sees FINE; this is how an input that ends early
  // still passes through the remaining states.
  for (;; ++p_) {
    const int ch = c();
    switch (stato_) {
      case StatoAnalisi::InizioSchema:
        if (ch != FINE && interno::alfa(static_cast<char>(ch))) {
          buffer_.push_back(interno::minuscola(static_cast<char>(ch)));
          stato_ = StatoAnalisi::Schema;
        } else {
          stato_ = StatoAnalisi::SenzaSchema;
          --p_;
        }
        break;

      case StatoAnalisi::Schema:
        if (ch != FINE && (interno::alfa(static_cast<char>(ch)) || interno::cifra(static_cast<char>(ch)) ||
                           ch == '+' || ch == '-' || ch == '.')) {
          buffer_.push_back(interno::minuscola(static_cast<char>(ch)));
        } else if (ch == ':') {
          imposta_schema(std::move(buffer_));
          // Cleared because a moved-from string has an unspecified value, and later states append
          // to it.
          buffer_.clear();
          if (u_.scheme_ == "file") {
            stato_ = StatoAnalisi::File;
          } else if (speciale_ && base_ != nullptr && base_->scheme_ == u_.scheme_) {
            stato_ = StatoAnalisi::SpecialeRelativoOAutorita;
          } else if (speciale_) {
            stato_ = StatoAnalisi::BarreAutoritaSpeciale;
          } else if (resto().starts_with('/')) {
            stato_ = StatoAnalisi::PathOAutorita;
            // Consumes the slash just seen, so PathOAutorita reads the byte after it.
            ++p_;
          } else {
            u_.opaco_ = true;
            stato_ = StatoAnalisi::PathOpaco;
          }
        } else {
          buffer_.clear();
          stato_ = StatoAnalisi::SenzaSchema;
          // No scheme after all: the loop's step brings p_ to 0 and the input is read again from
          // its start. "a/b" gets here at the slash.
          p_ = -1;
        }
        break;

      case StatoAnalisi::SenzaSchema:
        // An opaque base can only take a new fragment: against "mailto:x", "#y" resolves, while
        // "y" and the empty input fail.
        if (base_ == nullptr || (base_->opaco_ && ch != '#')) {
          return std::unexpected(Errore::SchemaMancante);
        } else if (base_->opaco_ && ch == '#') {
          imposta_schema(base_->scheme_);
          copia_path(*base_);
          copia_query(*base_);
          apri_fragment();
        } else if (base_->scheme_ != "file") {
          stato_ = StatoAnalisi::Relativo;
          --p_;
        } else {
          stato_ = StatoAnalisi::File;
          --p_;
        }
        break;

      case StatoAnalisi::SpecialeRelativoOAutorita:
        // Two slashes start a new authority; with fewer, as in "http:/a", the reference stays
        // relative to the base.
        if (ch == '/' && resto().starts_with('/')) {
          stato_ = StatoAnalisi::IgnoraBarreAutoritaSpeciale;
          ++p_;
        } else {
          stato_ = StatoAnalisi::Relativo;
          --p_;
        }
        break;

      case StatoAnalisi::PathOAutorita:
        if (ch == '/') {
          stato_ = StatoAnalisi::Autorita;
        } else {
          stato_ = StatoAnalisi::Path;
          --p_;
        }
        break;

      case StatoAnalisi::Relativo:
        imposta_schema(base_->scheme_);
        if (barra(ch)) {
          stato_ = StatoAnalisi::BarraRelativa;
        } else {
          // At FINE these copies are the result: an empty reference gives the base without its
          // fragment. "?" replaces only the query. Anything else replaces the last segment too, so
          // "c" against "/a/b" gives "/a/c".
          copia_autorita(*base_);
          copia_path(*base_);
          copia_query(*base_);
          if (ch == '?') {
            apri_query();
          } else if (ch == '#') {
            apri_fragment();
          } else if (ch != FINE) {
            togli_query();
            accorcia_path();
            stato_ = StatoAnalisi::Path;
            --p_;
          }
        }
        break;

      case StatoAnalisi::BarraRelativa:
        // "//h" brings its own authority, while "/a" keeps that of the base and starts the path
        // afresh.
        if (speciale_ && (ch == '/' || ch == '\\')) {
          stato_ = StatoAnalisi::IgnoraBarreAutoritaSpeciale;
        } else if (ch == '/') {
          stato_ = StatoAnalisi::Autorita;
        } else {
          copia_autorita(*base_);
          stato_ = StatoAnalisi::Path;
          --p_;
        }
        break;

      case StatoAnalisi::BarreAutoritaSpeciale:
        if (ch == '/' && resto().starts_with('/')) {
          stato_ = StatoAnalisi::IgnoraBarreAutoritaSpeciale;
          ++p_;
        } else {
          stato_ = StatoAnalisi::IgnoraBarreAutoritaSpeciale;
          --p_;
        }
        break;

      case StatoAnalisi::IgnoraBarreAutoritaSpeciale:
        if (ch != '/' && ch != '\\') {
          stato_ = StatoAnalisi::Autorita;
          --p_;
        }
        break;

      case StatoAnalisi::Autorita:
        if (ch == '@') {
          // Only the last "@" ends the credentials. An earlier one turns out to be content and is
          // put back encoded: "a@b@h" gives the user name "a%40b".
          if (chiocciola_vista_) buffer_.insert(0, "%40");
          chiocciola_vista_ = true;
          for (char b : buffer_) {
            // The first ":" splits name from password. The flag outlives this loop, so later
            // colons stay in the password, even after another "@".
            if (b == ':' && !password_vista_) {
              password_vista_ = true;
              continue;
            }
            interno::aggiungi_byte(password_vista_ ? u_.password_ : u_.username_, b, Insieme::Userinfo);
          }
          buffer_.clear();
        } else if (ch == FINE || barra(ch) || ch == '?' || ch == '#') {
          if (chiocciola_vista_ && buffer_.empty()) return std::unexpected(Errore::HostMancante);
          p_ -= static_cast<long>(buffer_.size()) + 1;
          buffer_.clear();
          stato_ = StatoAnalisi::Host;
        } else {
          copia_corsa(buffer_, corsa([this](unsigned char b) {
                        return b != '@' && b != '/' && b != '?' && b != '#' && !(speciale_ && b == '\\');
                      }));
        }
        break;

      case StatoAnalisi::Host:
        // Inside brackets a colon is part of the address: in "[::1]:80" only the one after "]"
        // starts the port.
        if (ch == ':' && !tra_parentesi_) {
          if (buffer_.empty()) return std::unexpected(Errore::HostMancante);
          auto host = interno::analizza_host(buffer_, !speciale_);
          if (!host) return std::unexpected(host.error());
          u_.host_ = std::move(*host);
          u_.ha_host_ = true;
          buffer_.clear();
          stato_ = StatoAnalisi::Porta;
        } else if (ch == FINE || barra(ch) || ch == '?' || ch == '#') {
          --p_;
          if (speciale_ && buffer_.empty()) return std::unexpected(Errore::HostMancante);
          auto host = interno::analizza_host(buffer_, !speciale_);
          if (!host) return std::unexpected(host.error());
          u_.host_ = std::move(*host);
          u_.ha_host_ = true;
          buffer_.clear();
          stato_ = StatoAnalisi::InizioPath;
        } else {
          if (ch == '[') tra_parentesi_ = true;
          if (ch == ']') tra_parentesi_ = false;
          // The run stops at brackets so that each one gets its own turn and updates
          // tra_parentesi_. A bracket, or a colon between brackets, gives n 0 and is added alone
          // below.
          const std::size_t n = corsa([this](unsigned char b) {
            return b != ':' && b != '[' && b != ']' && b != '/' && b != '?' && b != '#' &&
                   !(speciale_ && b == '\\');
          });
          if (n > 0) {
            copia_corsa(buffer_, n);
          } else {
            buffer_.push_back(static_cast<char>(ch));
          }
        }
        break;

      case StatoAnalisi::Porta:
        if (ch != FINE && interno::cifra(static_cast<char>(ch))) {
          buffer_.push_back(static_cast<char>(ch));
        } else if (ch == FINE || barra(ch) || ch == '?' || ch == '#') {
          if (!buffer_.empty()) {
            unsigned long porta = 0;
            for (char d : buffer_) {
              porta = porta * 10 + static_cast<unsigned long>(d - '0');
              // Checked at each digit, so porta never exceeds 655359 and a long run of digits
              // cannot overflow it.
              if (porta > 65535) return std::unexpected(Errore::PortaNonValida);
            }
            const auto predefinita = porta_predefinita(u_.scheme_);
            if (predefinita && *predefinita == porta) {
              u_.port_.reset();
            } else {
              u_.port_ = static_cast<std::uint16_t>(porta);
            }
            buffer_.clear();
          }
          stato_ = StatoAnalisi::InizioPath;
          --p_;
        } else {
          return std::unexpected(Errore::PortaNonValida);
        }
        break;

      case StatoAnalisi::File:
        // Set here too because SenzaSchema arrives without a scheme of its own, taking "file" from
        // the base.
        imposta_schema("file");
        u_.host_.clear();
        u_.ha_host_ = true;
        if (ch == '/' || ch == '\\') {
          stato_ = StatoAnalisi::BarraFile;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          u_.host_ = base_->host_;
          u_.ha_host_ = base_->ha_host_;
          copia_path(*base_);
          copia_query(*base_);
          if (ch == '?') {
            apri_query();
          } else if (ch == '#') {
            apri_fragment();
          } else if (ch != FINE) {
            togli_query();
            // A drive letter replaces the whole base path, as "file:C:/x" does; any other name
            // replaces only its last segment.
            if (!inizia_con_lettera_unita(da_qui())) {
              accorcia_path();
            } else {
              u_.segmenti_.clear();
            }
            stato_ = StatoAnalisi::Path;
            --p_;
          }
        } else {
          stato_ = StatoAnalisi::Path;
          --p_;
        }
        break;

      case StatoAnalisi::BarraFile:
        if (ch == '/' || ch == '\\') {
          stato_ = StatoAnalisi::HostFile;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            u_.host_ = base_->host_;
            u_.ha_host_ = base_->ha_host_;
            if (!inizia_con_lettera_unita(da_qui()) && !base_->segmenti_.empty() &&
                lettera_unita_normalizzata(base_->segmenti_[0])) {
              u_.segmenti_.push_back(base_->segmenti_[0]);
            }
          }
          stato_ = StatoAnalisi::Path;
          --p_;
        }
        break;

      case StatoAnalisi::HostFile:
        if (ch == FINE || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          --p_;
          // buffer_ must not be cleared on this branch: Path reads the delimiter next, finds "C|"
          // waiting there and stores it as "C:".
          if (lettera_unita(buffer_)) {
            // "file://C|/..." keeps the drive letter as the first path segment.
            stato_ = StatoAnalisi::Path;
          } else if (buffer_.empty()) {
            u_.host_.clear();
            u_.ha_host_ = true;
            stato_ = StatoAnalisi::InizioPath;
          } else {
            auto host = interno::analizza_host(buffer_, !speciale_);
            if (!host) return std::unexpected(host.error());
            if (*host == "localhost") host->clear();
            u_.host_ = std::move(*host);
            u_.ha_host_ = true;
            buffer_.clear();
            stato_ = StatoAnalisi::InizioPath;
          }
        } else {
          buffer_.push_back(static_cast<char>(ch));
        }
        break;

      case StatoAnalisi::InizioPath:
        if (speciale_) {
          stato_ = StatoAnalisi::Path;
          // A leading slash is consumed here, or Path would store an empty segment before the
          // first name; any other byte is given back.
          if (ch != '/' && ch != '\\') --p_;
        } else if (ch == '?') {
          apri_query();
        } else if (ch == '#') {
          apri_fragment();
        } else if (ch != FINE) {
          stato_ = StatoAnalisi::Path;
          if (ch != '/') --p_;
        }
        break;

      case StatoAnalisi::Path:
        if (ch == FINE || barra(ch) || ch == '?' || ch == '#') {
          const bool barra_qui = barra(ch);
          if (segmento_due_punti(buffer_)) {
            accorcia_path();
            // With no slash after it, a final ".." still leaves the path ending in one: "/a/b/.."
            // becomes "a" and an empty segment, that is "/a/". When a slash follows, the next
            // segment does this.
            if (!barra_qui) u_.segmenti_.emplace_back();
          } else if (segmento_punto(buffer_)) {
            if (!barra_qui) u_.segmenti_.emplace_back();
          } else {
            // Only the first segment of a file URL can be a drive; "|" becomes ":" so that later
            // tests meet a single spelling.
            if (u_.scheme_ == "file" && u_.segmenti_.empty() && lettera_unita(buffer_)) buffer_[1] = ':';
            u_.segmenti_.push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (ch == '?') apri_query();
          if (ch == '#') apri_fragment();
        } else {
          // "?" and "#" are not named here, so the run relies on Insieme::Path holding both;
          // without them it would swallow the delimiters.
          const std::size_t n = corsa([this](unsigned char b) {
            return !interno::da_codificare(Insieme::Path, b) && b != '/' && !(speciale_ && b == '\\');
          });
          if (n > 0) {
            copia_corsa(buffer_, n);
          } else {
            interno::aggiungi_byte(buffer_, static_cast<char>(ch), Insieme::Path);
          }
        }
        break;

      case StatoAnalisi::PathOpaco:
        if (ch == '?') {
          apri_query();
        } else if (ch == '#') {
          apri_fragment();
        } else if (ch == ' ') {
          const std::string_view dopo = resto();
          // Only the space right before the delimiter is encoded: "x:a  ?q", with two spaces, gets
          // the path "a %20". prepara has already removed spaces at the end of the input.
          if (dopo.starts_with('?') || dopo.starts_with('#')) {
            u_.path_opaco_ += "%20";
          } else {
            u_.path_opaco_.push_back(' ');
          }
        } else if (ch != FINE) {
          interno::aggiungi_byte(u_.path_opaco_, static_cast<char>(ch), Insieme::ControlliC0);
        }
        break;

      case StatoAnalisi::Query:
        if (ch == '#' || ch == FINE) {
          // The query waits in buffer_ and is encoded in one go at its end, with the set that the
          // scheme calls for. A further "?" is plain content.
          interno::codifica(u_.query_, buffer_, speciale_ ? Insieme::QuerySpeciale : Insieme::Query);
          buffer_.clear();
          if (ch == '#') apri_fragment();
        } else {
          copia_corsa(buffer_, corsa([](unsigned char b) { return b != '#'; }));
        }
        break;

      case StatoAnalisi::Fragment:
        // Nothing but the end of the input leaves this state, so a second "#" belongs to the
        // fragment.
        if (ch != FINE) {
          const std::size_t n =
              corsa([](unsigned char b) { return !interno::da_codificare(Insieme::Fragment, b); });
          if (n > 0) {
            copia_corsa(u_.fragment_, n);
          } else {
            interno::aggiungi_byte(u_.fragment_, static_cast<char>(ch), Insieme::Fragment);
          }
        }
        break;
    }
    // The run is over when, after it, the pointer rests on the end of the input.
    if (p_ >= static_cast<long>(input_.size())) break;
  }
  // The move is explicit because u_ is a member and would otherwise be copied; it leaves the
  // object spent, so esegui can run only once.
  return std::move(u_);
}

// The base is only read during the call and its parts are copied, so the result does not depend on
// it afterwards.
std::expected<Url, Errore> analizza(std::string_view input, const Url* base) {
  return Analizzatore(prepara(input), base).esegui();
}

}  // namespace tarno::url
