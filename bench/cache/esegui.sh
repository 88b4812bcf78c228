#!/usr/bin/env bash
# Model-cache benchmark: the viewer page writing and reading one record through the shell's disk
# cache, through the shell's own IndexedDB and through Chromium's IndexedDB, plus the files
# library's bench_files (cache_scrivi / cache_leggi alone, pota_cache over 100 000 entries). Runs
# in a private X server with a session D-Bus; the script starts openbox and the stand-in viewer
# itself. Needs the shell built first (bash script/compila.sh) and a few GiB free under $TMPDIR
# (or /tmp). Extra arguments go to cache.mjs (--mib N, --giri N, --lanci N, --limite-s S,
# --senza-profilo, --senza-files).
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
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/cache/cache.mjs "$@"
