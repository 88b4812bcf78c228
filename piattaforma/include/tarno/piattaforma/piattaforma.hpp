// The one interface the portable core needs from the operating system and the web engine, by
// concern: the command channel (canale.hpp), the main window (finestra.hpp) with its page
// transfer (trasferimento.hpp), the dialogs and boxes (dialoghi.hpp), the native menu
// (menu_nativo.hpp), watching a folder (osservazione_cartella.hpp), and the application's
// services with the core's side and the entry point (applicazione.hpp). One backend per system
// implements it (piattaforma/gtk on Linux, piattaforma/win32 on Windows); the core never includes
// a toolkit or engine header.
#pragma once

#include "tarno/piattaforma/applicazione.hpp"
#include "tarno/piattaforma/canale.hpp"
#include "tarno/piattaforma/dialoghi.hpp"
#include "tarno/piattaforma/finestra.hpp"
#include "tarno/piattaforma/menu_nativo.hpp"
#include "tarno/piattaforma/osservazione_cartella.hpp"
#include "tarno/piattaforma/trasferimento.hpp"
