#!/usr/bin/env bash
# Model-cache benchmark: the viewer page writing and reading one record through the shell's disk
# cache, through the shell's own IndexedDB and through Chromium's IndexedDB, plus the files
# library's bench_files (cache_scrivi / cache_leggi alone, pota_cache over 100 000 entries). Runs
# in a private X server with a session D-Bus; the script starts openbox and the stand-in viewer
# itself. Needs the shell built first (bash script/compila.sh) and a few GiB free under $TMPDIR
# (or /tmp). Extra arguments go to cache.mjs (--mib N, --giri N, --lanci N, --limite-s S,
# --senza-profilo, --senza-files).
# The set-up (a network namespace of its own where the system allows it) is in bench/comune.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source bench/comune.sh
esegui_banco bench/cache/cache.mjs "$@"
