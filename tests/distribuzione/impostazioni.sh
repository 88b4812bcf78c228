#!/usr/bin/env bash
# impostazioni.sh SORGENTE: the deployment settings as fresh configures of the project give them
# to the build. The update manifest follows the viewer base unless given its own address; a
# release build, and the release archive of any build, refuse to go on without a real update key.
set -euo pipefail
sorgente=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fallisci() { echo "FALLITO: $*" >&2; exit 1; }
configura() {  # cartella, settings...
  local c=$1
  shift
  cmake -S "$sorgente" -B "$T/$c" -G Ninja -DTARNO_PROVE=OFF -DTARNO_BENCHMARK=OFF "$@" >"$T/$c.log" 2>&1
}
endpoint() { sed -n 's/.*ENDPOINT_AGGIORNAMENTI = "\(.*\)";$/\1/p' "$T/$1/base/impostazioni/include/tarno/impostazioni.hpp"; }
minisign -G -W -p "$T/chiave.pub" -s "$T/chiave.key" >/dev/null
chiave=$(sed -n 2p "$T/chiave.pub")

# Another viewer base, no endpoint of its own: the endpoint is under that base.
configura altra -DTARNO_BASE_VISORE=https://visore.altro.example/v3d \
  "-DTARNO_HOST_CONSENTITI=visore.altro.example;altro.example" || fallisci "configure: $(cat "$T/altra.log")"
[ "$(endpoint altra)" = "https://visore.altro.example/v3d/scarica/latest.json" ] ||
  fallisci "endpoint con un'altra base: $(endpoint altra)"

# A plain build without a key configures; its release archive is refused, naming the setting,
# before anything is built.
if cmake --build "$T/altra" --target pacchetto >"$T/pacchetto.log" 2>&1; then
  fallisci "archivio fatto senza chiave"
fi
grep -q "TARNO_CHIAVE_AGGIORNAMENTI must be the minisign public key" "$T/pacchetto.log" ||
  fallisci "messaggio dell'archivio: $(cat "$T/pacchetto.log")"
[ ! -e "$T/altra/bin/tarno-3d-viewer" ] || fallisci "l'archivio rifiutato ha compilato l'eseguibile"

# A release build: without a key, or with the old placeholder, the configure stops and names it.
for valore in "" "chiave pubblica minisign da fornire al rilascio" "${chiave}x"; do
  if configura rilascio -DTARNO_RILASCIO=ON "-DTARNO_CHIAVE_AGGIORNAMENTI=$valore"; then
    fallisci "build di rilascio configurata con la chiave «$valore»"
  fi
  grep -q "TARNO_CHIAVE_AGGIORNAMENTI must be the minisign public key" "$T/rilascio.log" ||
    fallisci "messaggio della configurazione: $(cat "$T/rilascio.log")"
  rm -rf "$T/rilascio"
done
# With a real key it goes on, and an endpoint given explicitly is kept.
configura rilascio -DTARNO_RILASCIO=ON "-DTARNO_CHIAVE_AGGIORNAMENTI=$chiave" \
  -DTARNO_ENDPOINT_AGGIORNAMENTI=https://aggiornamenti.tarno.example/latest.json ||
  fallisci "configure di rilascio con la chiave: $(cat "$T/rilascio.log")"
[ "$(endpoint rilascio)" = "https://aggiornamenti.tarno.example/latest.json" ] ||
  fallisci "endpoint esplicito: $(endpoint rilascio)"
echo "ok: impostazioni"
