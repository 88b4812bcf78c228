#!/usr/bin/env bash
# Builds the test/demo preset (the stand-in viewer on loopback), its TLS certificate and its
# update-signing key.
set -euo pipefail
cd "$(dirname "$0")/.."
bash strumenti/visore-prova/certificato.sh build/tls >/dev/null
# The test build verifies updates against a key made here, on this machine (its secret half signs
# the test packages and, through the preset, the test build's release archive); a release build
# is given the maker's key as its own setting.
bash strumenti/visore-prova/chiave-aggiornamenti.sh build/chiavi
cmake --preset prova -DTARNO_CHIAVE_AGGIORNAMENTI="$(sed -n 2p build/chiavi/aggiornamenti.pub)" >/dev/null
cmake --build --preset prova -j2
