// The user's base folders: a relative XDG value is ignored, as the XDG rules say, so nothing of
// the user's lands in whatever folder the shell was started from.
#include <gtest/gtest.h>

#include "cartelle.hpp"

namespace tarno::piattaforma::gtk {
namespace {

TEST(CartellaXdg, SoloUnValoreAssolutoConta) {
  struct Caso {
    const char* valore;
    const char* casa;
    std::optional<std::filesystem::path> attesa;
  };
  const Caso casi[] = {
      {"/x/config", "/home/u", "/x/config"},
      {nullptr, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {"config", "/home/u", "/home/u/.config"},
      {"./config", "/home/u", "/home/u/.config"},
      {"~/config", "/home/u", "/home/u/.config"},
      {"config", nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, "home/u", std::nullopt},
  };
  for (const auto& c : casi)
    EXPECT_EQ(cartella_xdg(c.valore, c.casa, ".config"), c.attesa)
        << (c.valore ? c.valore : "(unset)") << " / " << (c.casa ? c.casa : "(unset)");
}

}  // namespace
}  // namespace tarno::piattaforma::gtk
