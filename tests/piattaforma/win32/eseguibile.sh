#!/usr/bin/env bash
# eseguibile.sh OBJDUMP EXE: the shipped program's form. A 64-bit PE with the GUI subsystem (no
# console window), the application manifest among its resources, no MinGW runtime DLL to carry
# (linked statically), and the engine's loader library beside it.
set -uo pipefail
objdump=$1 exe=$2
esito=0
testata=$("$objdump" -p "$exe") || { echo "not a readable PE: $exe"; exit 1; }
grep -q 'Magic.*020b' <<<"$testata" || { echo "not a 64-bit (PE32+) program"; esito=1; }
grep -qE 'Subsystem[[:space:]]+0*2[[:space:]]+\(Windows GUI\)' <<<"$testata" || {
  echo "subsystem is not GUI: $(grep Subsystem <<<"$testata")"; esito=1; }
dll=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$testata")
if grep -iE '^(libstdc\+\+|libgcc|libwinpthread)' <<<"$dll"; then
  echo "imports a MinGW runtime DLL"; esito=1
fi
"$objdump" -h "$exe" | grep -q '\.rsrc' || { echo "no resources (manifest)"; esito=1; }
[ -f "$(dirname "$exe")/WebView2Loader.dll" ] || { echo "WebView2Loader.dll not beside the program"; esito=1; }
((esito == 0)) && echo "ok: PE32+, GUI, static runtime, resources, loader beside it"
exit $esito
