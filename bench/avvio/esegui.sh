#!/usr/bin/env bash
# Start-up and idle-memory benchmark of the shell against Chromium in app mode, in a private X
# server with a session D-Bus; the script starts openbox and the stand-in viewer itself.
# Needs the shell built first (bash script/compila.sh). Extra arguments go to avvio.mjs
# (--giri N, --riscaldamento N, --inattivo-ms MS).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/avvio/avvio.mjs "$@"
