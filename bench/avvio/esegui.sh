#!/usr/bin/env bash
# Start-up and idle-memory benchmark of the shell against Chromium in app mode, in a private X
# server with a session D-Bus; the script starts openbox and the stand-in viewer itself.
# Needs the shell built first (bash script/compila.sh). Extra arguments go to avvio.mjs
# (--giri N, --riscaldamento N, --inattivo-ms MS).
# The set-up (a network namespace of its own where the system allows it) is in bench/comune.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source bench/comune.sh
esegui_banco bench/avvio/avvio.mjs "$@"
