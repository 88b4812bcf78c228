#!/usr/bin/env bash
# Watcher benchmark: how soon a model saved again by another program is in the viewer's
# handleFile, and what the watch costs the shell's process while the folder is busy and while it
# is idle. Runs in a private X server with a session D-Bus; the script starts openbox and the
# stand-in viewer itself. Needs the shell built first (bash script/compila.sh). Extra arguments
# go to sorveglianza.mjs (--mib LIST, --giri N, --scritture N, --inattivo-s S).
# The set-up (a network namespace of its own where the system allows it) is in bench/comune.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source bench/comune.sh
esegui_banco bench/sorveglianza/sorveglianza.mjs "$@"
