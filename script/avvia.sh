#!/usr/bin/env bash
# Runs the shell against the bundled stand-in viewer (https://localhost:8443/viewer-3d).
# With a display the window opens there; without one it runs under Xvfb with a session bus,
# saves a screenshot once the viewer has loaded, and says where. Extra arguments (model files,
# --quota) go to the shell.
set -euo pipefail
cd "$(dirname "$0")/.."
bash script/installa.sh
bash script/compila.sh
mkdir -p build
node strumenti/visore-prova/server.mjs --cert build/tls/visore.pem --chiave build/tls/visore.key \
  --ponte build/prova/web/ponte.js >build/visore-prova.log 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q pronto build/visore-prova.log && break; sleep 0.1; done
grep -q pronto build/visore-prova.log || { cat build/visore-prova.log; exit 1; }

shell=build/prova/bin/tarno-3d-viewer
if [ -n "${DISPLAY:-}" ]; then
  "$shell" "$@"
else
  schermata="$PWD/build/schermata.png"
  WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    bash -c 'openbox --sm-disable >/dev/null 2>&1 & "$1" "${@:3}" & app=$!; sleep "${ATTESA:-15}"; import -window root "$2"; kill $app; wait $app || true' \
    _ "$shell" "$schermata" "$@"
  echo "schermata della finestra: $schermata"
fi
