// The rule on the health answer's body.
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "tarno/connessione/connessione.hpp"

namespace tarno::connessione {
namespace {

// Reads the answer as SAX events, keeping only the nesting depth and the top-level "status".
// nlohmann's parser itself is iterative; refusing a container beyond the limit stops it early, so
// neither memory nor stack grows with a hostile document.
class Lettore final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool radice_oggetto() const { return radice_oggetto_; }
  bool status_ok() const { return status_ok_; }

  bool null() override { return valore_semplice(false); }
  bool boolean(bool) override { return valore_semplice(false); }
  bool number_integer(number_integer_t) override { return valore_semplice(false); }
  bool number_unsigned(number_unsigned_t) override { return valore_semplice(false); }
  bool number_float(number_float_t, const string_t&) override { return valore_semplice(false); }
  bool string(string_t& v) override { return valore_semplice(v == "ok"); }
  bool binary(binary_t&) override { return valore_semplice(false); }

  bool start_object(std::size_t) override {
    if (profondita_ == 0) radice_oggetto_ = true;
    return apri();
  }
  bool start_array(std::size_t) override { return apri(); }
  bool end_object() override { return chiudi(); }
  bool end_array() override { return chiudi(); }

  bool key(string_t& k) override {
    // Only members of the top-level object count; with duplicates the last one wins.
    if (profondita_ == 1 && radice_oggetto_) attende_status_ = (k == "status");
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool valore_semplice(bool e_ok) {
    if (profondita_ == 1 && attende_status_) {
      status_ok_ = e_ok;
      attende_status_ = false;
    }
    return true;
  }
  bool apri() {
    valore_semplice(false);  // a container as the value of "status" is not "ok"
    return ++profondita_ <= MASSIMA_PROFONDITA_JSON;
  }
  bool chiudi() {
    --profondita_;
    return true;
  }

  int profondita_ = 0;
  bool radice_oggetto_ = false;
  bool attende_status_ = false;
  bool status_ok_ = false;
};

}  // namespace

std::expected<void, Guasto> valuta_corpo(std::string_view corpo) noexcept {
  try {
    Lettore lettore;
    const bool valido = nlohmann::json::sax_parse(corpo.begin(), corpo.end(), &lettore,
                                                  nlohmann::json::input_format_t::json,
                                                  /*strict=*/true, /*ignore_comments=*/false);
    if (!valido) return std::unexpected(Guasto::JsonNonValido);
    if (!lettore.radice_oggetto() || !lettore.status_ok())
      return std::unexpected(Guasto::NonInSalute);
    return {};
  } catch (const std::exception&) {
    return std::unexpected(Guasto::JsonNonValido);
  }
}

}  // namespace tarno::connessione
