// Serialisation of a parsed URL, its origin, and the local path of a file URL.
#include <string>

#include "interno.hpp"

namespace tarno::url {

std::string_view descrizione(Errore e) {
  switch (e) {
    case Errore::SchemaMancante: return "indirizzo relativo senza base";
    case Errore::HostMancante: return "host mancante";
    case Errore::HostNonValido: return "host non valido";
    case Errore::DominioNonValido: return "dominio non valido";
    case Errore::IPv4NonValido: return "indirizzo IPv4 non valido";
    case Errore::IPv6NonValido: return "indirizzo IPv6 non valido";
    case Errore::PortaNonValida: return "porta non valida";
  }
  // A value outside the listed enumerators falls through the switch to this general text.
  return "indirizzo non valido";
}

std::optional<std::uint16_t> porta_predefinita(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// "file" counts as special although porta_predefinita has no port for it and origine gives it
// "null".
bool speciale(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Presence is told by ha_host_, not by the text, so an empty host still yields a value. The view
// points into this object's string and must not outlive it or a change to it.
std::optional<std::string_view> Url::host() const {
  if (!ha_host_) return std::nullopt;
  return std::string_view(host_);
}

std::optional<std::uint16_t> Url::porta_effettiva() const {
  if (port_) return port_;
  return porta_predefinita(scheme_);
}

std::optional<std::string_view> Url::query() const {
  if (!ha_query_) return std::nullopt;
  return std::string_view(query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!ha_fragment_) return std::nullopt;
  return std::string_view(fragment_);
}

std::string Url::pathname() const {
  if (opaco_) return path_opaco_;
  std::string uscita;
  for (const auto& s : segmenti_) {
    uscita.push_back('/');
    uscita += s;
  }
  return uscita;
}

// An empty query looks the same as none here, whereas href still writes its bare "?". hash treats
// an empty fragment likewise.
std::string Url::search() const {
  if (!ha_query_ || query_.empty()) return {};
  return "?" + query_;
}

std::string Url::hash() const {
  if (!ha_fragment_ || fragment_.empty()) return {};
  return "#" + fragment_;
}

std::string Url::href() const {
  std::string uscita = scheme_;
  uscita.push_back(':');
  if (ha_host_) {
    uscita += "//";
    // A password alone is enough to need the "@": with no user name the result is ":password@".
    if (!username_.empty() || !password_.empty()) {
      uscita += username_;
      if (!password_.empty()) {
        uscita.push_back(':');
        uscita += password_;
      }
      uscita.push_back('@');
    }
    uscita += host_;
    if (port_) {
      uscita.push_back(':');
      uscita += std::to_string(*port_);
    }
  } else if (!opaco_ && segmenti_.size() > 1 && segmenti_[0].empty()) {
    // Without "/." the path "//x" would read back as a host.
    uscita += "/.";
  }
  uscita += pathname();
  if (ha_query_) {
    uscita.push_back('?');
    uscita += query_;
  }
  if (ha_fragment_) {
    uscita.push_back('#');
    uscita += fragment_;
  }
  return uscita;
}

// Only a port held in port_ is written; the scheme's default is not filled in.
std::string Url::origine() const {
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string uscita = scheme_ + "://" + host_;
    if (port_) uscita += ":" + std::to_string(*port_);
    return uscita;
  }
  if (scheme_ == "blob") {
    // The path of a blob URL is parsed as an address of its own. Since only an http or https inner
    // URL is asked for its origin, the recursion stops after one step, and a blob inside a blob
    // gives "null".
    const auto interno = analizza(pathname());
    if (interno && (interno->scheme_ == "http" || interno->scheme_ == "https"))
      return interno->origine();
  }
  return "null";
}

// An address that does not parse gives an empty string, distinct from the "null" of a parsed URL
// without a usable origin.
std::string origine_di(std::string_view indirizzo) {
  const auto u = analizza(indirizzo);
  return u ? u->origine() : std::string();
}

}  // namespace tarno::url
