#!/usr/bin/env bash
# wine.sh PREFIX PROGRAM [ARGUMENT...]: runs a Windows program under Wine, quietly, in the private
# prefix PREFIX (made on first use; the build sets it to its own folder's `wine`). No display: the
# unit tests open no window.
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One creator at a time: CTest may start several programs at once on a fresh prefix.
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1
  ) 9>"$WINEPREFIX.blocco"
fi
exec wine "$@"
