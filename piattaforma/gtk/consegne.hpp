// Files armed for hand-over to the page, by id. The page's invocation function claims one by
// clicking a file input whose only accepted type names the id; the engine's file-chooser request
// for that input is then answered with the file instead of a dialog. Any other chooser request
// (the viewer's own open button, a frame's input) is the page's own and gets the real dialog.
// Plain C++, internal to piattaforma/gtk. UI thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarno/sistema/file.hpp"
#include "tarno/protocollo.hpp"

namespace tarno::piattaforma::gtk {

class Consegne {
 public:
  using Orologio = std::chrono::steady_clock;
  static constexpr std::string_view PREFISSO_TIPO = tarno::protocollo::PREFISSO_TIPO_CONSEGNA;
  static constexpr auto DURATA = std::chrono::seconds(tarno::protocollo::DURATA_CONSEGNA_S);
  static constexpr std::size_t MASSIMO = 8;  // armed at once; the oldest lapses first

  // What a file is at one moment: which file (device and inode), its size and last-write time.
  using Identita = sistema::Stato;
  static std::optional<Identita> identita(const sistema::FileAperto& file) {
    if (!file) return std::nullopt;
    const auto s = file.stato();
    return s ? std::optional(*s) : std::nullopt;
  }
  static std::optional<Identita> identita(const std::filesystem::path& percorso) {
    const auto s = sistema::stato(percorso);
    return s ? std::optional(*s) : std::nullopt;
  }

  // What a claimed id gives: the file, and what to do once the engine has it.
  struct Ritiro {
    std::filesystem::path percorso;
    std::function<void()> preso;
    std::shared_ptr<const sistema::FileAperto> file;  // the open file `percorso` must still be; may be null
    std::optional<Identita> allora;          // what that file was when armed
  };

  // Whether `percorso` still names the open file of `r`, unchanged since it was armed: the same
  // file, with the same size and last-write time.
  static bool ancora_lui(const Ritiro& r) {
    if (!r.file) return true;
    const auto aperto = identita(*r.file);
    return r.allora && aperto == r.allora && identita(r.percorso) == r.allora;
  }

  void arma(std::string id, std::filesystem::path percorso, std::function<void()> preso,
            Orologio::time_point adesso, std::shared_ptr<const sistema::FileAperto> file = nullptr) {
    scadute(adesso);
    while (voci_.size() >= MASSIMO) {
      auto piu_vecchia = voci_.begin();
      for (auto it = voci_.begin(); it != voci_.end(); ++it)
        if (it->second.scadenza < piu_vecchia->second.scadenza) piu_vecchia = it;
      voci_.erase(piu_vecchia);
    }
    auto allora = file ? identita(*file) : std::nullopt;
    voci_.insert_or_assign(std::move(id),
                           Voce{{std::move(percorso), std::move(preso), std::move(file), allora}, adesso + DURATA});
  }

  // The file for a chooser request whose accepted types are exactly `tipi`, taken out so that
  // no second request gets it; nothing when the request is not one of ours, or when its path no
  // longer names the open file it was armed with (taken out all the same).
  std::optional<Ritiro> ritira(const std::vector<std::string>& tipi, Orologio::time_point adesso) {
    scadute(adesso);
    if (tipi.size() != 1) return std::nullopt;
    std::string_view tipo = tipi.front();
    if (!tipo.starts_with(PREFISSO_TIPO)) return std::nullopt;
    auto it = voci_.find(std::string(tipo.substr(PREFISSO_TIPO.size())));
    if (it == voci_.end()) return std::nullopt;
    auto ritiro = std::move(it->second.ritiro);
    voci_.erase(it);
    if (!ancora_lui(ritiro)) return std::nullopt;
    return ritiro;
  }

  // Whether a chooser request carries the shell's type at all: one that ritira() did not answer
  // (lapsed, taken, made up by the page) is cancelled, never shown as a dialog with that filter.
  static bool della_shell(const std::vector<std::string>& tipi) {
    for (const auto& t : tipi)
      if (std::string_view(t).starts_with(PREFISSO_TIPO)) return true;
    return false;
  }

  std::size_t armate() const { return voci_.size(); }

 private:
  struct Voce {
    Ritiro ritiro;
    Orologio::time_point scadenza;
  };
  void scadute(Orologio::time_point adesso) {
    std::erase_if(voci_, [&](const auto& v) { return v.second.scadenza <= adesso; });
  }
  std::map<std::string, Voce> voci_;
};

}  // namespace tarno::piattaforma::gtk
