#!/bin/sh
# Creates the update-signing key pair of the test build in DIR with the minisign tool:
#   aggiornamenti.pub  the public key (its second line is the test build's TARNO_CHIAVE_AGGIORNAMENTI)
#   aggiornamenti.key  the secret key, not encrypted, for signing test packages
# Made on each machine at build time and never committed; an existing pair is kept.
set -eu

. "$(dirname -- "$0")/cartella.sh"
if [ -s "$cartella/aggiornamenti.pub" ] && [ -s "$cartella/aggiornamenti.key" ]; then
    exit 0
fi
command -v minisign >/dev/null || { echo "manca minisign (apt-get install minisign)" >&2; exit 1; }
rm -f -- "$cartella/aggiornamenti.pub" "$cartella/aggiornamenti.key"
minisign -G -W -p "$cartella/aggiornamenti.pub" -s "$cartella/aggiornamenti.key" >/dev/null
chmod 600 "$cartella/aggiornamenti.key"
