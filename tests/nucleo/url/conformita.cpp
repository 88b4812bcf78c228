// Every case of the web platform's URL test data, run through our parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "tarno/url/url.hpp"

namespace {

namespace url = tarno::url;
using nlohmann::json;

const std::filesystem::path CARTELLA_DATI = TARNO_DATI_WPT;

json leggi(const std::string& nome) {
  const auto percorso = CARTELLA_DATI / nome;
  std::ifstream in(percorso);
  if (!in) throw std::runtime_error("dati di prova mancanti: " + percorso.string());
  return json::parse(in);
}

std::string porta(const url::Url& u) { return u.port() ? std::to_string(*u.port()) : ""; }

std::string host_con_porta(const url::Url& u) {
  std::string h(u.host().value_or(""));
  if (u.port()) h += ":" + std::to_string(*u.port());
  return h;
}

// Compares one parsed URL with what the case expects; returns the differences, one a line.
std::string differenze(const url::Url& u, const json& atteso) {
  std::ostringstream out;
  const auto confronta = [&](const char* campo, const std::string& ottenuto) {
    if (!atteso.contains(campo)) return;
    const std::string voluto = atteso[campo].get<std::string>();
    if (voluto != ottenuto) out << "  " << campo << ": atteso \"" << voluto << "\", ottenuto \"" << ottenuto << "\"\n";
  };
  confronta("href", u.href());
  confronta("protocol", std::string(u.scheme()) + ":");
  confronta("username", std::string(u.username()));
  confronta("password", std::string(u.password()));
  confronta("host", host_con_porta(u));
  confronta("hostname", std::string(u.host().value_or("")));
  confronta("port", porta(u));
  confronta("pathname", u.pathname());
  confronta("search", u.search());
  confronta("hash", u.hash());
  confronta("origin", u.origine());
  return out.str();
}

std::string descrivi(const json& caso) {
  std::string d = "input " + caso["input"].dump();
  if (caso.contains("base") && !caso["base"].is_null()) d += " base " + caso["base"].dump();
  return d;
}

// Domains that libidn2 2.3 handles differently from UTS #46 as the URL Standard runs it; each is
// explained in tests/nucleo/url/README.md. A case listed here must fail; one that starts passing must
// be taken off the list.
const std::set<std::string> DIVERGENZE_IDN2 = {
    // IDNA2008 DISALLOWED symbols that UTS #46 admits: libidn2 refuses them in TR46 mode too.
    "ftp://%e2%98%83",
    "https://%e2%98%83",
    "toascii:\u2665.net",
    "toascii:www.lookout\u2027net",
    "toascii:x01234567890123456789012345678901234567890123456789012345678901\u2020",
    // Hyphens in non-ASCII labels: libidn2 always checks them (CheckHyphens cannot be off).
    "toascii:a\u2020--",
    "toascii:-\u2020",
    // UTS #46 mappings changed in Unicode 15.1, after libidn2 2.3.3's tables.
    "toascii:look\u180Eout.net",
    "toascii:look\u206Bout.net",
    "toascii:\u04C0.com",
    "toascii:\U0002F868.com",
    "toascii:\u2183.com",
    "toascii:\u1E9E.com",
    "toascii:\u1E9E.foo.com",
};

struct Conteggio {
  int passati = 0, falliti = 0, divergenze_note = 0;
};

void chiudi(const char* nome, const Conteggio& n) {
  std::cout << nome << ": " << n.passati << " passed, " << n.falliti << " failed";
  if (n.divergenze_note > 0) std::cout << " (" << n.divergenze_note << " known libidn2 divergences)";
  std::cout << "\n";
}

void esito_caso(Conteggio& n, const std::string& chiave, const std::string& problema, const std::string& chi) {
  const bool nota = DIVERGENZE_IDN2.contains(chiave);
  if (problema.empty()) {
    ++n.passati;
    if (nota) ADD_FAILURE() << "passes now, take it off the divergence list: " << chi;
  } else if (nota) {
    ++n.divergenze_note;
  } else {
    ++n.falliti;
    ADD_FAILURE() << chi << "\n" << problema;
  }
}

TEST(Conformita, UrlTestData) {
  const json dati = leggi("urltestdata.json");
  Conteggio n;
  for (const json& caso : dati) {
    if (!caso.is_object()) continue;  // comments
    const std::string input = caso["input"].get<std::string>();
    std::optional<url::Url> base;
    if (caso.contains("base") && !caso["base"].is_null()) {
      auto b = url::analizza(caso["base"].get<std::string>());
      ASSERT_TRUE(b.has_value()) << "base non analizzabile: " << descrivi(caso);
      base = std::move(*b);
    }
    const auto u = url::analizza(input, base ? &*base : nullptr);
    std::string problema;
    if (caso.value("failure", false)) {
      if (u) problema = "  atteso un fallimento, ottenuto " + u->href() + "\n";
    } else if (!u) {
      problema = std::string("  fallito: ") + std::string(url::descrizione(u.error())) + "\n";
    } else {
      problema = differenze(*u, caso);
    }
    esito_caso(n, input, problema, descrivi(caso));
  }
  chiudi("urltestdata.json", n);
  EXPECT_GT(n.passati, 800);
}

// The domain cases, as a browser runs them: the domain as the host of an https URL.
TEST(Conformita, ToAscii) {
  const json dati = leggi("toascii.json");
  Conteggio n;
  for (const json& caso : dati) {
    if (!caso.is_object()) continue;
    const std::string input = caso["input"].get<std::string>();
    const auto u = url::analizza("https://" + input + "/x");
    std::string problema;
    if (caso["output"].is_null()) {
      if (u) problema = "  atteso un fallimento, ottenuto host " + std::string(u->host().value_or("")) + "\n";
    } else if (!u) {
      problema = std::string("  fallito: ") + std::string(url::descrizione(u.error())) + "\n";
    } else {
      const std::string voluto = caso["output"].get<std::string>();
      if (u->host() != voluto || u->pathname() != "/x")
        problema = "  atteso host \"" + voluto + "\", ottenuto \"" + std::string(u->host().value_or("")) + "\"\n";
    }
    esito_caso(n, "toascii:" + input, problema, "input " + caso["input"].dump());
  }
  chiudi("toascii.json", n);
  EXPECT_GT(n.passati, 60);
}

}  // namespace
