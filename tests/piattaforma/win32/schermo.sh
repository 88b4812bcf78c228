#!/usr/bin/env bash
# schermo.sh PREFIX PROGRAM [ARGUMENT...]: runs a Windows test program that opens windows under
# Wine with an X display of its own (Xvfb), in the Wine prefix PREFIX, which only these programs
# use: Wine's desktop takes the display of the first program of a running prefix, so a prefix
# shared with the programs that run without one would give these no windows. The prefix's Wine
# server is ended before and after, so that each run starts on its own display.
set -uo pipefail
prefisso="$1"
shift
"$(dirname "$0")/../../../script/win32/wine.sh" "$prefisso" cmd /c exit 0 >/dev/null 2>&1
export WINEPREFIX="$prefisso" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k 2>/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
esito=$?
wineserver -k 2>/dev/null
exit $esito
