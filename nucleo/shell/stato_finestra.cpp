/*
 * Keeps the main window's size, position and flags between runs as a small JSON file. On start
 * carica_stato_finestra reads the file and leggi_stato_finestra parses it; the caller then passes
 * the result through sullo_schermo, since the screens may have changed since the save. Reading is
 * lenient: a bad field is ignored by itself, and only text that is no JSON object is rejected
 * whole.
 */
#include "tarno/shell/stato_finestra.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "tarno/files/lettura.hpp"
#include "tarno/files/scrittura.hpp"

namespace tarno::shell {

namespace {

namespace fs = std::filesystem;
using piattaforma::Rettangolo;
using piattaforma::StatoFinestra;

// A window-state file is a few dozen bytes; anything much larger is not ours.
constexpr std::uintmax_t FILE_MAX_BYTE = 64 * 1024;

std::optional<int> intero(const nlohmann::json& j, const char* chiave) {
  auto it = j.find(chiave);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  // A number such as 3000000000 is refused, not cut down to an int; 1400.0 is refused above as a
  // non-integer.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

bool vero(const nlohmann::json& j, const char* chiave) {
  auto it = j.find(chiave);
  // A missing key, 1 or "true" all count as false.
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The overlap of the window's rectangle with a work area, in square pixels (64-bit: a saved size
// may be as large as an int).
std::int64_t sovrapposizione(std::int64_t x, std::int64_t y, std::int64_t l, std::int64_t a,
                             const Rettangolo& r) {
  const std::int64_t sx = std::max<std::int64_t>(x, r.x), sy = std::max<std::int64_t>(y, r.y);
  const std::int64_t ex = std::min<std::int64_t>(x + l, std::int64_t{r.x} + r.larghezza);
  const std::int64_t ey = std::min<std::int64_t>(y + a, std::int64_t{r.y} + r.altezza);
  // Rectangles apart on both axes would give two negative factors and a positive product, hence
  // the test. A window at x 1800, 400 wide, on a 1920-wide screen at 0 overlaps it by 1920 - 1800
  // = 120.
  return ex > sx && ey > sy ? (ex - sx) * (ey - sy) : 0;
}

int dentro(int inizio, int misura, const int area_inizio, const int area_misura) {
  // In an area from 0 to 1920 a 1400-wide window starts at 520 at most. If it is wider than the
  // area, max keeps the limit at area_inizio, as clamp needs a limit not below its minimum.
  const int massimo = area_inizio + std::max(0, area_misura - misura);
  return std::clamp(inizio, area_inizio, massimo);
}

}  // namespace

std::optional<StatoFinestra> leggi_stato_finestra(std::string_view testo) {
  // With exceptions off, malformed text gives a discarded value, which is no object either.
  auto j = nlohmann::json::parse(testo.begin(), testo.end(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  StatoFinestra s;
  const auto x = intero(j, "x"), y = intero(j, "y");
  // Half a position is no position: both coordinates are needed, as are both sizes below.
  if (x && y) {
    s.x = *x;
    s.y = *y;
    s.posizione = true;
  }
  const auto l = intero(j, "larghezza"), a = intero(j, "altezza");
  if (l && a && *l > 0 && *a > 0) {
    s.larghezza = *l;
    s.altezza = *a;
  }
  s.massimizzata = vero(j, "massimizzata");
  s.schermo_intero = vero(j, "schermo_intero");
  return s;
}

// A position the window system never told (Wayland's) is left out, not written as 0, 0.
std::string serializza_stato_finestra(const StatoFinestra& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (s.posizione) {
    j["x"] = s.x;
    j["y"] = s.y;
  }
  j["larghezza"] = s.larghezza;
  j["altezza"] = s.altezza;
  j["massimizzata"] = s.massimizzata;
  j["schermo_intero"] = s.schermo_intero;
  return j.dump(2) + "\n";
}

StatoFinestra sullo_schermo(StatoFinestra s, std::span<const Rettangolo> schermi, const MisureFinestra& m) {
  // The size is settled before the position, because the overlap and the clamping both use it. A
  // position saved without a usable size is dropped.
  if (s.larghezza <= 0 || s.altezza <= 0) {
    s.larghezza = m.larghezza;
    s.altezza = m.altezza;
    s.posizione = false;
  }
  s.larghezza = std::max(s.larghezza, m.larghezza_min);
  s.altezza = std::max(s.altezza, m.altezza_min);
  // schermi.front() below needs at least one screen.
  if (schermi.empty()) {
    s.posizione = false;
    return s;
  }
  // The screen the window overlaps most; the primary when it overlaps none.
  const Rettangolo* schermo = &schermi.front();
  bool sovrapposto = false;
  if (s.posizione) {
    std::int64_t migliore = 0;
    for (const auto& r : schermi) {
      const auto area = sovrapposizione(s.x, s.y, s.larghezza, s.altezza, r);
      // Strictly greater: an overlap of zero never selects a screen, and on a tie the earlier one
      // stays.
      if (area > migliore) {
        migliore = area;
        schermo = &r;
        sovrapposto = true;
      }
    }
  }
  const Rettangolo& r = *schermo;
  if (s.larghezza > r.larghezza || s.altezza > r.altezza) {
    // Larger than the screen: it would fill it anyway.
    s.larghezza = std::max(std::min(s.larghezza, r.larghezza), m.larghezza_min);
    s.altezza = std::max(std::min(s.altezza, r.altezza), m.altezza_min);
    s.massimizzata = true;
  }
  if (!s.posizione) return s;
  if (!sovrapposto) {
    // Centred: 1400x900 on a 1920x1080 screen at 0, 0 goes to 260, 90.
    s.x = r.x + std::max(0, (r.larghezza - s.larghezza) / 2);
    s.y = r.y + std::max(0, (r.altezza - s.altezza) / 2);
    return s;
  }
  // A window partly off its screen is moved back inside it.
  s.x = dentro(s.x, s.larghezza, r.x, r.larghezza);
  s.y = dentro(s.y, s.altezza, r.y, r.altezza);
  return s;
}

// No folder, an unreadable file and rejected text all give nullopt, which NucleoShell treats as a
// first start.
std::optional<StatoFinestra> carica_stato_finestra(const std::optional<fs::path>& cartella) {
  if (!cartella) return std::nullopt;
  const fs::path file = *cartella / FILE_STATO_FINESTRA;
  // Only a regular file is read: a FIFO would block, a device would never end.
  const auto byte = files::leggi_file(file, FILE_MAX_BYTE);
  if (!byte) return std::nullopt;
  return leggi_stato_finestra(std::string(byte->begin(), byte->end()));
}

std::expected<void, std::error_code> salva_stato_finestra(const fs::path& cartella, const StatoFinestra& s) {
  std::error_code ec;
  if (!fs::is_directory(cartella, ec)) {
    fs::create_directories(cartella, ec);
    if (ec) return std::unexpected(ec);
    // Only a folder created here is restricted to its owner; an existing one keeps its
    // permissions.
    fs::permissions(cartella, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  return files::scrivi_atomico(cartella / FILE_STATO_FINESTRA, serializza_stato_finestra(s));
}

}  // namespace tarno::shell
