#!/usr/bin/env bash
# avvio_senza_motore.sh PREFIX EXE: starts the shipped program under Wine, on an Xvfb display and
# in a Wine prefix of these runs (see schermo.sh), where no WebView2 runtime is installed. The
# program must not crash: it says in a box that the web engine did not start, its window stays,
# and closing that window (Alt+F4) ends it with status 0 within a few seconds.
set -uo pipefail
if [ "${1:-}" = "--sul-display" ]; then
  exe=$2 errori=$3
  wine "$exe" 2>"$errori" &
  pid=$!
  finestre=0
  for _ in $(seq 90); do
    finestre=$(xdotool search --name '^Tarno 3D Viewer$' 2>/dev/null | wc -l)
    ((finestre >= 2)) && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  if ((finestre < 2)); then
    echo "no window and box after 90 s (windows: $finestre)"; kill "$pid" 2>/dev/null; exit 1
  fi
  sleep 1
  xdotool key Return  # the box is modal and has the focus
  sleep 3
  for w in $(xdotool search --name '^Tarno 3D Viewer$' 2>/dev/null); do
    xdotool windowfocus "$w" 2>/dev/null
    xdotool key --window "$w" alt+F4 2>/dev/null
  done
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running 30 s after its window was closed"; kill "$pid"; exit 1
  fi
  wait "$pid"
  stato=$?
  grep -a . "$errori"
  grep -q 'motore web non avviato' "$errori" || { echo "the engine's failure was not reported"; exit 1; }
  ((stato == 0)) || { echo "ended with status $stato"; exit 1; }
  echo "ok: error box shown, window closed, status 0"
  exit 0
fi
prefisso=$1 exe=$2
"$(dirname "$0")/../../script/windows/wine.sh" "$prefisso" cmd /c exit 0 >/dev/null 2>&1
export WINEPREFIX="$prefisso" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
errori=$(mktemp)
wineserver -k 2>/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --sul-display "$exe" "$errori"
esito=$?
wineserver -k 2>/dev/null
rm -f "$errori"
exit $esito
