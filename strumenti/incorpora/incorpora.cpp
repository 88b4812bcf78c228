// Build-time tool: turns source files into C++ sources, so that scripts and pages live as real
// files in the tree and reach the executable without being pasted into string literals.
//
//   incorpora testo   <funzione qualificata> <uscita.cpp> <file>
//       defines `std::string_view funzione()` returning the file's bytes.
//   incorpora risorse <uscita.cpp> <cartella> <file>...
//       defines the asset table of web/risorse.hpp: each file compressed with brotli, keyed by
//       its path from the folder with a leading "/", plus the script hash sources of each HTML
//       page (SHA-256 of every packaged script the page loads with <script src>, and of every
//       inline script it holds).
//   incorpora unisci  <uscita.js> <file>...
//       joins the files, in the order given, into one closure: one plain script whose parts
//       share their names and leak none into the page.
//   incorpora costanti <uscita.hpp> <uscita.js> <sorgente>
//       turns the page protocol's one source (protocollo/protocollo.txt, its format described
//       there) into a C++ header of constexpr values in tarno::protocollo and a script part
//       declaring the same values as one frozen object PROTOCOLLO, for the closures `unisci` makes.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string leggi(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("non leggibile: " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void scrivi_se_cambiato(const fs::path& p, const std::string& testo) {
  std::error_code ec;
  if (fs::exists(p, ec)) {
    if (leggi(p) == testo) return;  // keep the timestamp: no needless rebuilds
  }
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << testo;
  if (!out) throw std::runtime_error("non scrivibile: " + p.string());
}

std::string array_cpp(const std::string& nome, const std::string& byte) {
  std::string s = "alignas(8) constexpr unsigned char " + nome + "[] = {";
  char buf[8];
  for (std::size_t i = 0; i < byte.size(); ++i) {
    if (i % 24 == 0) s += "\n  ";
    std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned char>(byte[i]));
    s += buf;
  }
  if (byte.empty()) s += "0";
  s += "\n};\n";
  return s;
}

std::string brotli(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
  std::size_t n = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             in.size(), reinterpret_cast<const uint8_t*>(in.data()), &n,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("compressione brotli non riuscita");
  }
  out.resize(n);
  return out;
}

std::string sorgente_hash(const std::string& testo) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(testo.data(), testo.size(), md, &n, EVP_sha256(), nullptr);
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  EVP_EncodeBlock(b64, md, static_cast<int>(n));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::vector<std::string> dividi_qualificato(const std::string& q, std::string& nome) {
  std::vector<std::string> ns;
  std::size_t inizio = 0;
  for (std::size_t p; (p = q.find("::", inizio)) != std::string::npos; inizio = p + 2)
    ns.push_back(q.substr(inizio, p - inizio));
  nome = q.substr(inizio);
  return ns;
}

int testo(const std::string& funzione, const fs::path& uscita, const fs::path& file) {
  std::string nome;
  auto ns = dividi_qualificato(funzione, nome);
  std::string s = "// Generated from " + file.filename().string() + "; do not edit.\n";
  s += "#include <string_view>\n";
  for (auto& n : ns) s += "namespace " + n + " {\n";
  s += "namespace {\n" + array_cpp("dati", leggi(file)) + "}  // namespace\n";
  s += "std::string_view " + nome +
       "() { return {reinterpret_cast<const char*>(dati), sizeof dati - " +
       (leggi(file).empty() ? "1" : "0") + "}; }\n";
  for (std::size_t i = 0; i < ns.size(); ++i) s += "}\n";
  scrivi_se_cambiato(uscita, s);
  return 0;
}

int risorse(const fs::path& uscita, const fs::path& radice, std::vector<fs::path> file) {
  std::sort(file.begin(), file.end());
  std::string s = "// Generated asset table; do not edit.\n#include \"tarno/web/risorse.hpp\"\n";
  s += "namespace tarno::web {\nnamespace {\n";
  std::string voci, pagine;
  std::map<std::string, std::string> contenuti;
  for (auto& f : file) contenuti["/" + fs::relative(f, radice).generic_string()] = leggi(f);
  int i = 0;
  for (auto& [chiave, contenuto] : contenuti) {
    s += array_cpp("r" + std::to_string(i), brotli(contenuto));
    voci += "  {\"" + chiave + "\", {r" + std::to_string(i) + ", sizeof r" + std::to_string(i) +
            "}, " + std::to_string(contenuto.size()) + "},\n";
    if (chiave.ends_with(".html")) {
      std::vector<std::string> hash;
      static const std::regex esterno(R"(<script[^>]*\bsrc="([^"]+)\"[^>]*>\s*</script>)");
      for (std::sregex_iterator it(contenuto.begin(), contenuto.end(), esterno), fine; it != fine; ++it) {
        std::string src = (*it)[1];
        std::string k = src.starts_with("/") ? src : "/" + src;
        auto trovato = contenuti.find(k);
        if (trovato == contenuti.end())
          throw std::runtime_error(chiave + " carica uno script non impacchettato: " + src);
        hash.push_back(sorgente_hash(trovato->second));
      }
      static const std::regex interno(R"(<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)</script>)");
      for (std::sregex_iterator it(contenuto.begin(), contenuto.end(), interno), fine; it != fine; ++it)
        hash.push_back(sorgente_hash((*it)[1]));
      std::string nome = "h" + std::to_string(i);
      s += "constexpr std::string_view " + nome + "[] = {";
      for (auto& h : hash) s += "\"" + h + "\", ";
      if (hash.empty()) s += "\"\"";
      s += "};\n";
      pagine += "  {\"" + chiave + "\", std::span<const std::string_view>(" + nome + ", " +
                std::to_string(hash.size()) + ")},\n";
    }
    ++i;
  }
  s += "constexpr RisorsaImpacchettata tabella[] = {\n" + voci + "};\n";
  s += "constexpr HashPagina hash_pagine[] = {\n" + pagine + "};\n";
  s += "}  // namespace\n";
  s += "std::span<const RisorsaImpacchettata> tabella_risorse() { return tabella; }\n";
  s += "std::span<const HashPagina> hash_script_pagine() { return hash_pagine; }\n";
  s += "}  // namespace tarno::web\n";
  scrivi_se_cambiato(uscita, s);
  return 0;
}

int unisci(const fs::path& uscita, const std::vector<fs::path>& file) {
  std::string s = "// Generated by the build from the parts below; do not edit.\n(function () {\n'use strict';\n";
  for (auto& f : file) {
    std::string parte = leggi(f);
    if (!parte.empty() && parte.back() != '\n') parte += '\n';
    s += "\n// " + f.filename().string() + "\n" + parte;
  }
  s += "})();\n";
  scrivi_se_cambiato(uscita, s);
  return 0;
}


// One value of the protocol source: a text or a whole number, with the comment lines above it.
struct Costante {
  std::string nome;
  bool numero = false;
  std::string testo;        // the text, when !numero
  std::uint64_t valore = 0;  // the number, when numero
  std::vector<std::string> commento;
};

[[noreturn]] void rifiuta(const fs::path& sorgente, int riga, const std::string& motivo) {
  throw std::runtime_error(sorgente.string() + ":" + std::to_string(riga) + ": " + motivo);
}

bool nome_valido(const std::string& n) {
  if (n.empty() || !(n[0] >= 'A' && n[0] <= 'Z')) return false;
  return std::ranges::all_of(n, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Reads the source: comment lines ("#", the ones right above a value are its description),
// blank lines, and values "NOME = termine..." where the terms are texts in double quotes (\" and
// \\ inside), names of earlier texts, all joined; or one whole decimal number. Anything else,
// a name given twice or a name not yet given stops the build.
std::vector<Costante> leggi_costanti(const fs::path& sorgente) {
  std::vector<Costante> costanti;
  std::map<std::string, std::size_t> per_nome;
  std::vector<std::string> commento;
  std::istringstream righe(leggi(sorgente));
  std::string riga;
  for (int n = 1; std::getline(righe, riga); ++n) {
    if (riga.empty()) {
      commento.clear();
      continue;
    }
    if (riga[0] == '#') {
      std::string c = riga.substr(1);
      if (c.starts_with(' ')) c.erase(0, 1);
      commento.push_back(c);
      continue;
    }
    const auto uguale = riga.find(" = ");
    if (uguale == std::string::npos) rifiuta(sorgente, n, "atteso NOME = valore");
    Costante k;
    k.nome = riga.substr(0, uguale);
    if (!nome_valido(k.nome)) rifiuta(sorgente, n, "nome non valido: " + k.nome);
    if (per_nome.contains(k.nome)) rifiuta(sorgente, n, "nome ripetuto: " + k.nome);
    k.commento = std::exchange(commento, {});
    const std::string valore = riga.substr(uguale + 3);
    if (!valore.empty() && valore.find_first_not_of("0123456789") == std::string::npos) {
      k.numero = true;
      const auto [fine, errore] = std::from_chars(valore.data(), valore.data() + valore.size(), k.valore);
      if (errore != std::errc{} || fine != valore.data() + valore.size()) rifiuta(sorgente, n, "numero fuori misura");
    } else {
      std::size_t i = 0;
      bool termini = false;
      while (i < valore.size()) {
        if (valore[i] == ' ') {
          ++i;
        } else if (valore[i] == '"') {
          for (++i;; ++i) {
            if (i >= valore.size()) rifiuta(sorgente, n, "testo non chiuso");
            if (valore[i] == '"') break;
            if (valore[i] == '\\') {
              if (++i >= valore.size() || (valore[i] != '"' && valore[i] != '\\'))
                rifiuta(sorgente, n, "sequenza non ammessa");
            }
            if (static_cast<unsigned char>(valore[i]) < 0x20 || static_cast<unsigned char>(valore[i]) > 0x7e)
              rifiuta(sorgente, n, "solo ASCII visibile nei testi");
            k.testo += valore[i];
          }
          ++i;
          termini = true;
        } else {
          const auto fine = std::min(valore.find(' ', i), valore.size());
          const std::string nome = valore.substr(i, fine - i);
          auto it = per_nome.find(nome);
          if (it == per_nome.end()) rifiuta(sorgente, n, "nome non ancora dato: " + nome);
          if (costanti[it->second].numero) rifiuta(sorgente, n, "un numero non entra in un testo: " + nome);
          k.testo += costanti[it->second].testo;
          i = fine;
          termini = true;
        }
      }
      if (!termini) rifiuta(sorgente, n, "valore mancante");
    }
    per_nome[k.nome] = costanti.size();
    costanti.push_back(std::move(k));
  }
  return costanti;
}

// Texts hold visible ASCII only (checked above): escaping " and \ is enough for both languages.
std::string tra_virgolette(const std::string& testo) {
  std::string s = "\"";
  for (char c : testo) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

int costanti(const fs::path& uscita_hpp, const fs::path& uscita_js, const fs::path& sorgente) {
  const auto valori = leggi_costanti(sorgente);
  const std::string origine =
      "// Generated from " + (sorgente.parent_path().filename() / sorgente.filename()).generic_string() +
      "; do not edit.\n";
  std::string h = origine +
                  "// The page protocol's values (tarno_protocollo). Every text is a literal: its data() is\n"
                  "// NUL-terminated and may go to a C interface as it is.\n"
                  "#pragma once\n\n#include <cstdint>\n#include <string_view>\n\nnamespace tarno::protocollo {\n";
  std::string js = origine +
                   "// The page protocol's values, the same the shell's C++ takes from tarno/protocollo.hpp:\n"
                   "// one name inside the closure that begins with this part, never a page global.\n"
                   "var PROTOCOLLO = Object.freeze({\n";
  for (const auto& k : valori) {
    h += "\n";
    for (const auto& c : k.commento) {
      h += "// " + c + "\n";
      js += "  // " + c + "\n";
    }
    if (k.numero) {
      h += "inline constexpr std::uint64_t " + k.nome + " = " + std::to_string(k.valore) + ";\n";
      if (k.valore > (std::uint64_t{1} << 53)) throw std::runtime_error(k.nome + ": oltre i numeri esatti di JavaScript");
      js += "  " + k.nome + ": " + std::to_string(k.valore) + ",\n";
    } else {
      h += "inline constexpr std::string_view " + k.nome + " = " + tra_virgolette(k.testo) + ";\n";
      js += "  " + k.nome + ": " + tra_virgolette(k.testo) + ",\n";
    }
  }
  h += "\n}  // namespace tarno::protocollo\n";
  js += "});\n";
  scrivi_se_cambiato(uscita_hpp, h);
  scrivi_se_cambiato(uscita_js, js);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "testo") return testo(a[1], a[2], a[3]);
    if (a.size() >= 4 && a[0] == "risorse")
      return risorse(a[1], a[2], std::vector<fs::path>(a.begin() + 3, a.end()));
    if (a.size() >= 3 && a[0] == "unisci")
      return unisci(a[1], std::vector<fs::path>(a.begin() + 2, a.end()));
    if (a.size() == 4 && a[0] == "costanti") return costanti(a[1], a[2], a[3]);
    std::cerr << "uso: incorpora testo FUNZIONE USCITA FILE | risorse USCITA CARTELLA FILE... | "
                 "unisci USCITA FILE... | costanti USCITA.hpp USCITA.js SORGENTE\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "incorpora: " << e.what() << "\n";
    return 1;
  }
}
