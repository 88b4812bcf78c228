#!/usr/bin/env bash
# Builds the test/demo preset (the stand-in viewer on loopback) and its TLS certificate.
set -euo pipefail
cd "$(dirname "$0")/.."
bash strumenti/visore-prova/certificato.sh build/tls >/dev/null
cmake --preset prova >/dev/null
cmake --build --preset prova -j2
