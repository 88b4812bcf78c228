/*
 * Turns the list into JSON text and back, and applies the rules that keep it short and free of
 * duplicates. At start-up the bytes pass from leggi_intero through leggi_recenti, where Lettore
 * checks the structure, to carica_recenti, which drops missing files and repeated paths. On the
 * way out salva_recenti removes what JSON cannot hold, serializza_recenti lays out the text and
 * the atomic write replaces the file. Reading is all or nothing: one malformed entry makes the
 * whole list come back empty.
 */
#include "tarno/menu/recenti.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <system_error>

#include "tarno/files/lettura.hpp"
#include "tarno/sistema/percorsi.hpp"
#include "tarno/files/percorso.hpp"
#include "tarno/files/scrittura.hpp"
#include "tarno/sistema/utf8.hpp"
#include "testo_json.hpp"

namespace tarno::menu {
namespace {

// The components after the root that count for equality and naming: empty ones (repeated or
// trailing separators) and "." are left out.
std::vector<std::filesystem::path> componenti(const std::filesystem::path& percorso) {
  std::vector<std::filesystem::path> parti;
  for (const auto& parte : percorso.relative_path()) {
    if (parte.empty() || parte == ".") continue;
    parti.push_back(parte);
  }
  return parti;
}

// Reads recenti.json event by event, so that repeated members are seen and unknown members of
// any depth are skipped without building them.
class Lettore final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Entries are appended as each one closes, so they keep the order of the text; the content
  // counts only if parsing succeeds and completo() is true.
  Recenti risultato;

  bool null() override { return scalare(); }
  bool boolean(bool) override { return scalare(); }
  // The parser calls this for numbers written with a minus sign, so the one value that goes on to
  // numero() is -0, taken as 0.
  bool number_integer(number_integer_t valore) override {
    if (valore < 0) return scalare();  // a negative "quando" is an error, elsewhere ignored
    return numero(static_cast<std::uint64_t>(valore));
  }
  bool number_unsigned(number_unsigned_t valore) override { return numero(valore); }
  // An integer above 2^64-1 arrives here as a float too, and so is refused as "quando" instead of
  // wrapping round.
  bool number_float(number_float_t, const string_t&) override { return scalare(); }
  bool binary(binary_t&) override { return false; }

  bool string(string_t& valore) override {
    if (salto_ > 0) return true;
    switch (ruolo()) {
      case Ruolo::ignoto: return completato();
      case Ruolo::percorso:
        voce_.percorso = sistema::percorso_da_utf8(valore);
        ha_percorso_ = true;
        return completato();
      default: return false;
    }
  }

  bool start_object(std::size_t) override {
    if (salto_ > 0) return ++salto_, true;
    switch (ruolo()) {
      case Ruolo::radice: pila_.push_back({Contesto::radice_oggetto}); return true;
      case Ruolo::voce: return inizia_voce(Contesto::voce_oggetto);
      // The contents of an unknown member are only counted in depth: for "x":{"y":[1]} salto_ goes
      // 1, 2, 1, 0, and fine() completes the member at 0.
      case Ruolo::ignoto: salto_ = 1; return true;
      default: return false;
    }
  }

  bool start_array(std::size_t) override {
    if (salto_ > 0) return ++salto_, true;
    switch (ruolo()) {
      case Ruolo::radice: pila_.push_back({Contesto::radice_array}); return true;
      case Ruolo::voci: pila_.push_back({Contesto::voci}); return true;
      case Ruolo::voce: return inizia_voce(Contesto::voce_array);
      case Ruolo::ignoto: salto_ = 1; return true;
      default: return false;
    }
  }

  bool key(string_t& nome) override {
    if (salto_ > 0) return true;
    switch (pila_.back().contesto) {
      case Contesto::radice_oggetto:
        if (nome != "voci") return membro_ = Membro::ignoto, true;
        // ha_voci_ is set when the array closes, and no other key of the top object can come
        // before that, so a second "voci" is caught here.
        if (ha_voci_) return false;
        membro_ = Membro::voci;
        return true;
      case Contesto::voce_oggetto:
        if (nome == "percorso") {
          if (ha_percorso_) return false;
          membro_ = Membro::percorso;
        } else if (nome == "quando") {
          if (ha_quando_) return false;
          membro_ = Membro::quando;
        } else {
          membro_ = Membro::ignoto;
        }
        return true;
      default: return false;
    }
  }

  bool end_object() override { return fine(); }
  bool end_array() override { return fine(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool completo() const { return finito_; }

 private:
  enum class Contesto { radice_oggetto, radice_array, voci, voce_oggetto, voce_array };
  enum class Membro { nessuno, voci, percorso, quando, ignoto };
  // What the next value must be, from where it stands.
  enum class Ruolo { radice, voci, voce, percorso, quando, ignoto, vietato };
  struct Livello {
    Contesto contesto;
    std::size_t elementi = 0;  // values completed so far inside an array
  };

  // Says what the next value has to be, judged from the innermost open level: in an object by the
  // last key, in an array by how many values are complete. For [[["/m/a.stl", 1]]] the three
  // brackets are met as radice, voci and voce, then the string finds elementi at 0 (percorso) and
  // the number finds it at 1 (quando); a third value would be vietato.
  Ruolo ruolo() const {
    if (pila_.empty()) return finito_ ? Ruolo::vietato : Ruolo::radice;
    const Livello& l = pila_.back();
    switch (l.contesto) {
      case Contesto::radice_oggetto:
        return membro_ == Membro::voci ? Ruolo::voci : Ruolo::ignoto;
      case Contesto::radice_array: return l.elementi == 0 ? Ruolo::voci : Ruolo::vietato;
      case Contesto::voci: return Ruolo::voce;
      case Contesto::voce_oggetto:
        return membro_ == Membro::percorso ? Ruolo::percorso
               : membro_ == Membro::quando ? Ruolo::quando
                                           : Ruolo::ignoto;
      case Contesto::voce_array:
        return l.elementi == 0 ? Ruolo::percorso : l.elementi == 1 ? Ruolo::quando : Ruolo::vietato;
    }
    return Ruolo::vietato;
  }

  // null, booleans and fractions are accepted only where the value is ignored; as "voci",
  // "percorso" or "quando" they stop the parse.
  bool scalare() {
    if (salto_ > 0) return true;
    return ruolo() == Ruolo::ignoto && completato();
  }

  bool numero(std::uint64_t valore) {
    if (salto_ > 0) return true;
    switch (ruolo()) {
      case Ruolo::ignoto: return completato();
      case Ruolo::quando:
        voce_.quando = valore;
        ha_quando_ = true;
        return completato();
      default: return false;
    }
  }

  bool inizia_voce(Contesto contesto) {
    // Flags left by the previous entry would let an incomplete one pass and make its first keys
    // look repeated.
    voce_ = {};
    ha_percorso_ = ha_quando_ = false;
    pila_.push_back({contesto});
    return true;
  }

  bool fine() {
    if (salto_ > 0) {
      if (--salto_ == 0) return completato();
      return true;
    }
    // A copy, because pop_back destroys the level; popping first also lets completato() count the
    // closed value in its parent.
    const Livello l = pila_.back();
    pila_.pop_back();
    switch (l.contesto) {
      case Contesto::radice_oggetto:
        if (!ha_voci_) return false;
        break;
      case Contesto::radice_array:
        if (l.elementi != 1) return false;
        break;
      case Contesto::voci: ha_voci_ = true; break;
      case Contesto::voce_oggetto:
      case Contesto::voce_array:
        if (!ha_percorso_ || !ha_quando_) return false;
        if (l.contesto == Contesto::voce_array && l.elementi != 2) return false;
        risultato.voci.push_back(std::move(voce_));
        break;
    }
    if (pila_.empty()) finito_ = true;
    return completato();
  }

  // A value has ended at the current level.
  bool completato() {
    // Forgetting the member makes each key serve one value; the array count moves ruolo() on to
    // the next position.
    if (!pila_.empty()) {
      ++pila_.back().elementi;
      membro_ = Membro::nessuno;
    }
    return true;
  }

  // Never deeper than three levels (top, list, entry), since skipped containers are counted in
  // salto_ and not pushed.
  std::vector<Livello> pila_;
  int salto_ = 0;  // depth inside a skipped member
  Membro membro_ = Membro::nessuno;
  Voce voce_;
  bool ha_percorso_ = false, ha_quando_ = false, ha_voci_ = false, finito_ = false;
};

// A regular file only, opened without waiting (a FIFO in its place holds nothing up) and within
// the cap (a link to a device that never ends is no file to read).
std::optional<std::string> leggi_intero(const std::filesystem::path& file) {
  auto byte = files::leggi_file(file, FILE_RECENTI_MAX_BYTE);
  if (!byte) return std::nullopt;
  return std::string(byte->begin(), byte->end());
}

bool file_regolare(const std::filesystem::path& percorso) {
  std::error_code errore;
  return std::filesystem::is_regular_file(percorso, errore);
}

}  // namespace

void Recenti::aggiungi(const std::filesystem::path& percorso, std::uint64_t quando) {
  // Removing first turns a reopened file into a move to the front. With 15 other entries the
  // insertion gives 16 and the resize drops the last, the oldest.
  std::erase_if(voci, [&](const Voce& v) { return files::stesso_percorso(v.percorso, percorso); });
  voci.insert(voci.begin(), Voce{percorso, quando});
  if (voci.size() > MAX_VOCI) voci.resize(MAX_VOCI);
}

std::string nome_voce(const std::filesystem::path& percorso) {
  const auto parti = componenti(percorso);
  // Trailing separators are already gone: "/m/a.stl/" gives "a.stl", while "a/.." names no file
  // and gives an empty text.
  if (parti.empty() || parti.back() == "..") return {};
  return sistema::utf8_da_percorso(parti.back());
}

std::uint64_t quando_adesso() noexcept {
  const auto secondi = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // A negative count cast to unsigned would become huge: -1 would be 2^64-1.
  return secondi < 0 ? 0 : static_cast<std::uint64_t>(secondi);
}

std::expected<std::string, ErroreSerializzazione> serializza_recenti(const Recenti& recenti) {
  if (recenti.voci.empty()) return std::string("{\n  \"voci\": []\n}");
  std::string testo = "{\n  \"voci\": [\n";
  bool prima = true;
  for (const Voce& voce : recenti.voci) {
    // The exact conversion fails instead of replacing bytes as nome_voce does, since a path with
    // U+FFFD put into it would name a different file when read back.
    const auto percorso = sistema::utf8_esatto(voce.percorso);
    if (!percorso) return std::unexpected(ErroreSerializzazione::percorso_non_unicode);
    if (!prima) testo += ",\n";
    prima = false;
    testo += "    {\n      \"percorso\": ";
    aggiungi_stringa_json(testo, *percorso);
    testo += ",\n      \"quando\": ";
    testo += std::to_string(voce.quando);
    testo += "\n    }";
  }
  testo += "\n  ]\n}";
  return testo;
}

std::expected<Recenti, ErroreLetturaRecenti> leggi_recenti(std::string_view testo) {
  if (!sistema::utf8_valido(testo)) return std::unexpected(ErroreLetturaRecenti::testo_non_utf8);
  Lettore lettore;
  const bool riuscito = nlohmann::json::sax_parse(testo.begin(), testo.end(), &lettore,
                                                  nlohmann::json::input_format_t::json,
                                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!riuscito || !lettore.completo()) {
    return std::unexpected(ErroreLetturaRecenti::formato_non_valido);
  }
  return std::move(lettore.risultato);
}

std::optional<std::filesystem::path> percorso_recenti(
    const std::optional<std::filesystem::path>& cartella_configurazione) {
  // A relative folder is refused because the file's place would then depend on the current
  // directory.
  if (!cartella_configurazione || cartella_configurazione->empty() ||
      !cartella_configurazione->is_absolute()) {
    return std::nullopt;
  }
  return *cartella_configurazione / NOME_FILE_RECENTI;
}

Recenti carica_recenti(const std::optional<std::filesystem::path>& file) {
  if (!file) return {};
  const auto testo = leggi_intero(*file);
  if (!testo) return {};
  auto letti = leggi_recenti(*testo);
  if (!letti) return {};
  Recenti recenti;
  // Missing files are skipped before they count towards MAX_VOCI, so with 2 of 17 distinct entries
  // gone the other 15 stay. Of equal paths the first wins, which in a list kept newest first is
  // the latest opening.
  for (Voce& voce : letti->voci) {
    if (recenti.voci.size() == MAX_VOCI) break;
    if (!file_regolare(voce.percorso)) continue;
    const bool doppia = std::ranges::any_of(
        recenti.voci, [&](const Voce& v) { return files::stesso_percorso(v.percorso, voce.percorso); });
    if (!doppia) recenti.voci.push_back(std::move(voce));
  }
  return recenti;
}

void salva_recenti(const Recenti& recenti, const std::optional<std::filesystem::path>& file) noexcept {
  if (!file) return;
  try {
    std::error_code errore;
    std::filesystem::create_directories(file->parent_path(), errore);  // else the write fails
    // A path with no exact UTF-8 text (a name of bytes that are not UTF-8 on Linux, an unpaired
    // surrogate on Windows) has no JSON form: only that entry is left out of the file, rather than
    // the whole list.
    Recenti scrivibili;
    std::ranges::copy_if(recenti.voci, std::back_inserter(scrivibili.voci),
                         [](const Voce& v) { return sistema::utf8_esatto(v.percorso).has_value(); });
    // Every path left has passed the same test that serializza_recenti makes, so the text in
    // value_or is a mere fallback; it reads back as an empty list.
    const std::string testo = serializza_recenti(scrivibili).value_or(R"({"voci":[]})");
    (void)files::scrivi_atomico(*file, testo);
  } catch (...) {
    // Out of memory: this save is skipped; the previous file stays and the next save retries.
  }
}

}  // namespace tarno::menu
