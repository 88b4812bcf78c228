#!/usr/bin/env bash
# The Windows program's portable core, cross-built on Debian 12 with MinGW-w64 and tested under
# Wine, from a fresh clone:
#   1. the Debian packages (script/win32/installa.sh);
#   2. libcurl (Schannel), libidn2, libsodium, brotli and GoogleTest built for Windows from Debian's
#      sources, once, into a cache outside the clone (script/win32/dipendenze.sh);
#   3. the `windows` preset built (build/windows) with the update key made on this machine (as the
#      Linux test build has, build/chiavi), which signs its installer and the update test's package;
#   4. its unit tests and the installer's tests run by CTest under Wine, in private prefixes
#      (build/windows/wine*).
# Ends with one line "prove-windows: N passed, N failed" and a non-zero status when anything
# failed.
set -uo pipefail
cd "$(dirname "$0")/.."
registri=build/prove-windows
mkdir -p "$registri"
inizio=$SECONDS
parte() {  # parte NAME START: the time a part took
  echo "prove-windows: $1 took $((SECONDS - $2)) s"
}

t=$SECONDS
bash script/win32/installa.sh || exit 1
parte "install" "$t"

t=$SECONDS
prefisso=$(bash script/win32/dipendenze.sh | tail -1) || exit 1
[ -f "$prefisso/pronto" ] || { echo "prove-windows: the libraries were not built"; exit 1; }
export TARNO_DIPENDENZE_WINDOWS="$prefisso"
parte "libraries ($prefisso)" "$t"

t=$SECONDS
bash strumenti/visore-prova/chiave-aggiornamenti.sh build/chiavi || exit 1
cmake --preset windows -DTARNO_CHIAVE_AGGIORNAMENTI="$(sed -n 2p build/chiavi/aggiornamenti.pub)" \
  -DTARNO_FIRMA_PACCHETTO="$PWD/build/chiavi/aggiornamenti.key" >"$registri/configura.log" 2>&1 ||
  { tail -30 "$registri/configura.log"; exit 1; }
cmake --build --preset windows -j2 2>&1 | tee "$registri/compila.log" | grep -E 'error|FAILED|warning:' | head -50
((${PIPESTATUS[0]})) && { echo "prove-windows: build failed (see $registri/compila.log)"; exit 1; }
parte "build" "$t"

t=$SECONDS
# The Wine prefix is made once (about 20 s) before the tests start.
bash script/win32/wine.sh "$PWD/build/windows/wine" cmd /c exit 0 >/dev/null 2>&1
# Wine now and then fails to start a program at all (no output, no test run): a test that fails
# is run once more, and fails the run only when it fails again.
ctest --preset windows -j2 --repeat until-pass:2 2>&1 | tee "$registri/unita.log"
esito=${PIPESTATUS[0]}
parte "tests under Wine" "$t"
WINEPREFIX="$PWD/build/windows/wine" wineserver -k 2>/dev/null

riga=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$registri/unita.log" | tail -1)
if [ -n "$riga" ]; then
  falliti=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$riga")
  totale=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$riga")
  passati=$((totale - falliti))
else
  passati=0 falliti=1
fi
parte "all" "$inizio"
echo "prove-windows: $passati passed, $falliti failed"
((esito || falliti)) && exit 1
exit 0
