#!/usr/bin/env bash
# avvio_senza_motore.sh PREFIX EXE: starts the shipped program under Wine, on an Xvfb display and
# in the Wine prefix PREFIX (see schermo.sh), where no WebView2 runtime is installed. The start
# must fail cleanly: no crash, no main window shown, one box that says the engine is missing, and
# once the box is answered (Return, as a user would) the process ends with status 101 and says
# why on its error output. Nothing is written to the configuration folder (no window state).
# With --sul-display it is the part that runs on the display (used by this script itself and by
# the installer's tests, which already run on one).
set -uo pipefail
if [ "${1:-}" = "--sul-display" ]; then
  exe=$2 errori=$3
  wine "$exe" 2>"$errori" &
  pid=$!
  finestre=0
  for _ in $(seq 90); do
    finestre=$(xdotool search --onlyvisible --name '^Tarno 3D Viewer$' 2>/dev/null | wc -l)
    ((finestre >= 1)) && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  if ((finestre != 1)); then
    echo "no box alone after 90 s (visible windows: $finestre)"; kill "$pid" 2>/dev/null; grep -a . "$errori"; exit 1
  fi
  sleep 2
  # The box waits for its answer: the process is still there, and the main window never showed.
  kill -0 "$pid" 2>/dev/null || { echo "ended before the box was answered"; exit 1; }
  finestre=$(xdotool search --onlyvisible --name '^Tarno 3D Viewer$' 2>/dev/null | wc -l)
  ((finestre == 1)) || { echo "visible windows beside the box: $((finestre - 1))"; kill "$pid"; exit 1; }
  for w in $(xdotool search --onlyvisible --name '^Tarno 3D Viewer$' 2>/dev/null); do
    xdotool windowfocus "$w" 2>/dev/null
  done
  xdotool key Return
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running 30 s after the box was answered"; kill "$pid"; exit 1
  fi
  wait "$pid"
  stato=$?
  grep -a . "$errori"
  grep -q 'avvio di Tarno 3D Viewer non riuscito: motore web non avviato: runtime WebView2 non installato' \
    "$errori" || { echo "the missing engine was not reported"; exit 1; }
  ((stato == 101)) || { echo "ended with status $stato"; exit 1; }
  echo "ok: box shown alone, status 101"
  exit 0
fi
prefisso=$1 exe=$2
"$(dirname "$0")/../../../script/win32/wine.sh" "$prefisso" cmd /c exit 0 >/dev/null 2>&1
export WINEPREFIX="$prefisso" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
errori=$(mktemp)
wineserver -k 2>/dev/null
configurazioni=$(find "$prefisso"/drive_c/users/*/AppData/Roaming -type f 2>/dev/null | sort | md5sum)
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --sul-display "$exe" "$errori"
esito=$?
wineserver -k 2>/dev/null
rm -f "$errori"
if ((esito == 0)) && [ "$(find "$prefisso"/drive_c/users/*/AppData/Roaming -type f 2>/dev/null | sort | md5sum)" != "$configurazioni" ]; then
  echo "the failed start wrote into the configuration folder"; exit 1
fi
exit $esito
