#!/usr/bin/env bash
# Delivery benchmark of large model files: the shell (command line → handleFile) against
# Chromium's File.arrayBuffer() of the same file, in a private X server with a session D-Bus; the
# script starts openbox and the stand-in viewer itself. Needs the shell built first
# (bash script/compila.sh) and about 3 GiB free under $TMPDIR (or /tmp) for the files.
# Extra arguments go to consegna.mjs (--mib 256,1024, --giri N, --limite-s S).
#
# Where the system allows it, everything runs in a network namespace of its own (loopback only),
# so the stand-in viewer's fixed ports never clash with a test run on the same machine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
if [ -z "${TARNO_BANCO_RETE:-}" ] && command -v ip >/dev/null && unshare --net true 2>/dev/null; then
  exec env TARNO_BANCO_RETE=privata unshare --net -- \
    bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/consegna/consegna.mjs "$@"
