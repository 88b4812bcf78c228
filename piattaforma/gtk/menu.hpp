// The application's menu bar on GMenuModel. Internal to piattaforma/gtk; UI thread only.
//
// Every item is the application action "menu" with the item's id as its string parameter (a
// disabled item uses the disabled action "menu-inattivo" the same way), so the bar and its
// actions are exported on the session bus with the application and reachable from outside.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarno/piattaforma/piattaforma.hpp"

namespace tarno::piattaforma::gtk {

// Posts work to the UI thread, after everything posted before it.
using Posta = std::function<void(std::function<void()>)>;

// Installs `barra` on `app` (the menubar its windows show), adds the two actions and the
// accelerators. `al_comando` runs on the UI thread for every activation of an enabled item.
// Answers the submenus that carry an id.
std::expected<std::map<std::string, std::shared_ptr<Sottomenu>>, std::string> installa_menu(
    GtkApplication* app, const std::vector<VoceMenu>& barra,
    std::function<void(const std::string& id)> al_comando, Posta posta);

// The label GTK shows as `testo` exactly: its mnemonic marker "_" doubled.
std::string etichetta_letterale(std::string_view testo);

// "CmdOrCtrl+O" → "<Primary>o", "F11" → "F11"; empty when there is no accelerator.
std::string acceleratore_gtk(std::string_view acceleratore);

}  // namespace tarno::piattaforma::gtk
