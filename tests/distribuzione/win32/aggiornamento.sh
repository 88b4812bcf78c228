#!/usr/bin/env bash
# aggiornamento.sh PREFIX OLD_MSI NEW_MSI KEY IDENTIFIER TEST_PROGRAM: the Windows update under
# Wine, in a Wine prefix made anew in PREFIX. The older version is installed (msiexec /qn); then,
# through the updater's core (prova_aggiornamento, see aggiornamento.cpp):
#   1. a tampered package, a signature for another version and a program outside the install are
#      refused, and the installed version stays;
#   2. the newer signed package is accepted, and the helper it makes ready, started as the shell's
#      restart starts it, waits for the starting process to end, installs the package with
#      `msiexec /i … /passive` over the older version (one entry among the installed programs, the
#      newer version's), removes it, and starts the installed program with the open model.
# NEW_MSI's signature is NEW_MSI.minisig; KEY the update key's base64 line.
set -uo pipefail
prefisso=$1 vecchio=$2 nuovo=$3 chiave=$4 id=$5 prova=$6
qui=$(cd "$(dirname "$0")" && pwd)
source "$qui/prefisso.sh"
versione_installata() {
  wine reg query "HKCU\\Software\\$id" /v versione 2>/dev/null | tr -d '\r' | sed -n -E 's/.*REG_SZ +//p'
}

prefisso_nuovo
programma="$locale/Programs/Tarno 3D Viewer/tarno-3d-viewer.exe"
scarichi="$locale/$id/aggiornamenti"
mkdir -p "$scarichi"
wine msiexec /i "$(winepath -w "$vecchio")" /qn || { echo "FAILED: the older version did not install"; exit 1; }
[ "$(versione_installata)" = 1.1.0 ] || errore "installed version before the update: $(versione_installata)"
modello='C:\modelli\pezzo uno.stl'
argomenti=("$chiave" "$(winepath -w "$scarichi")" "$(winepath -w "$programma")" "$(winepath -w "$nuovo")"
  "$(winepath -w "$nuovo.minisig")" "$modello")

# 1. What is refused changes nothing.
wine "$prova" rifiuta "${argomenti[@]}" | tr -d '\r' || errore "the refusals (above)"
[ "$(versione_installata)" = 1.1.0 ] || errore "a refused package changed the installed version"

# 2. The signed package, through the helper.
wine "$prova" installa "${argomenti[@]}" | tr -d '\r' || errore "the accepted package (above)"
esito=""
for _ in $(seq 120); do
  esito=$(cat "$scarichi"/installatore-*/esito.txt 2>/dev/null | tr -d '\r')
  grep -q '^avvi' <<<"$esito" && break
  sleep 1
done
echo "$esito"
grep -qx 'installatore 0' <<<"$esito" || errore "msiexec did not install the package"
win=$(winepath -w "$programma" | tr -d '\r')
grep -qxF "avviato $win $modello" <<<"$esito" || errore "the installed program was not started with the open model"
[ "$(versione_installata)" = 1.2.0 ] || errore "installed version after the update: $(versione_installata)"
versioni=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
  grep -A20 'DisplayName    REG_SZ    Tarno 3D Viewer$' | sed -n -E 's/.*DisplayVersion +REG_SZ +//p')
[ "$versioni" = 1.2.0 ] || errore "installed programs' entries after the update: ${versioni:-none}"
ls "$scarichi"/installatore-*/pacchetto.msi >/dev/null 2>&1 && errore "the package was left in the downloads folder"
wineserver -k 2>/dev/null
((falliti == 0)) || exit 1
echo "ok: refused what it must, installed 1.2.0 over 1.1.0 and started it with the model"
