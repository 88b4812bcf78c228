#!/usr/bin/env bash
# Delivery benchmark of large model files: the shell (command line → handleFile) against
# Chromium's File.arrayBuffer() of the same file, in a private X server with a session D-Bus; the
# script starts openbox and the stand-in viewer itself. Needs the shell built first
# (bash script/compila.sh) and about 3 GiB free under $TMPDIR (or /tmp) for the files.
# Extra arguments go to consegna.mjs (--mib 256,1024, --giri N, --limite-s S).
# The set-up (a network namespace of its own where the system allows it) is in bench/comune.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source bench/comune.sh
esegui_banco bench/consegna/consegna.mjs "$@"
