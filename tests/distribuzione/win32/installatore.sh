#!/usr/bin/env bash
# installatore.sh PREFIX MSI IDENTIFIER: the per-user installer under Wine, in a Wine prefix made
# anew in PREFIX (what was there goes first), as a user with no administrator would run it:
#   1. `msiexec /i MSI /qn` puts the program and the engine's loader under the user's Local
#      AppData\Programs, a Start-menu shortcut, the model types and the quote verb in the user's
#      classes, and the entry of installed programs;
#   2. the installed program, started where no web engine is installed, says so in a box and
#      ends with status 101 (avvio_senza_motore.sh, on a display of its own);
#   3. `msiexec /x MSI /qn` leaves the prefix's files and registry keys as they were before the
#      install, but for the user's data (the program's configuration and cache folders), which
#      stays, and the system installer's own empty record folders.
set -uo pipefail
prefisso=$1 msi=$2 id=$3
qui=$(cd "$(dirname "$0")" && pwd)
source "$qui/prefisso.sh"
# reg_vale KEY NAME EXPECTED: the value NAME (empty: the key's default) of KEY under HKCU.
reg_vale() {
  local opzione=(/ve)
  [ -n "$2" ] && opzione=(/v "$2")
  local valore
  valore=$(wine reg query "HKCU\\$1" "${opzione[@]}" 2>/dev/null | tr -d '\r' |
    sed -n -E 's/^    .*    REG_[A-Z_]+    ?(.*)$/\1/p' | head -1)
  [ "$valore" = "$3" ] || errore "HKCU\\$1 ${2:-(default)}: \"$valore\", expected \"$3\""
}
# What the install may change: the files and folders under the users' and the shared data
# folders, and the registry keys of the user and of the machine. The user's data folders of the
# program are left out (they stay); so are Wine's temporary files.
fotografia() {
  wineserver -w
  (cd "$prefisso/drive_c" && find users ProgramData \( -path "*/AppData/Local/$id" -o -path "*/AppData/Roaming/$id" \
      -o -path '*/Temp' \) -prune -o -print | sort)
  grep -h '^\[' "$prefisso/user.reg" | sed 's/^\[\(.*\)\].*/user \1/' | sort
  grep -h '^\[' "$prefisso/system.reg" | sed 's/^\[\(.*\)\].*/system \1/' | sort
}

prefisso_nuovo
prima=$(mktemp)
fotografia >"$prima"

# 1. The install.
wine msiexec /i "$(winepath -w "$msi")" /qn
esito=$?
((esito == 0)) || errore "msiexec /i ended with $esito"
cartella="$locale/Programs/Tarno 3D Viewer"
for f in tarno-3d-viewer.exe WebView2Loader.dll; do
  [ -f "$cartella/$f" ] || errore "$f not installed in Local AppData\\Programs"
done
cmp -s "$cartella/WebView2Loader.dll" "$(dirname "$msi")/../bin/WebView2Loader.dll" ||
  errore "the installed loader is not the build's"
[ -f "$prefisso/drive_c/users/$utente/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tarno 3D Viewer.lnk" ] ||
  errore "no Start-menu shortcut"
win=$(winepath -w "$cartella/tarno-3d-viewer.exe" 2>/dev/null | tr -d '\r')
progid="$id.modello"
for e in stl step stp igs iges 3mf obj ply glb gltf; do
  reg_vale "Software\\Classes\\.$e" "" "$progid"
done
# A .zip is offered the program but keeps its own default.
reg_vale "Software\\Classes\\.zip" "" "(value not set)"
for e in stl step zip; do
  reg_vale "Software\\Classes\\.$e\\OpenWithProgids" "$progid" ""
  verbo="Software\\Classes\\SystemFileAssociations\\.$e\\shell\\$id.quota"
  reg_vale "$verbo" "" "Chiedi un preventivo"
  reg_vale "$verbo" MUIVerb "@$win,-101"
  reg_vale "$verbo\\command" "" "\"$win\" --quota \"%1\""
done
reg_vale "Software\\Classes\\$progid\\shell\\open\\command" "" "\"$win\" \"%1\""
reg_vale "Software\\Classes\\$progid\\DefaultIcon" "" "\"$win\",0"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
  grep -q 'DisplayName    REG_SZ    Tarno 3D Viewer$' || errore "no entry among the installed programs"

# 2. The installed program, where no engine is installed: a box, then status 101. Wine's desktop
# takes the display of the prefix's first program: its server ends before and after.
wineserver -k 2>/dev/null
errori=$(mktemp)
DISPLAY= xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash "$qui/../../piattaforma/win32/avvio_senza_motore.sh" --sul-display "$cartella/tarno-3d-viewer.exe" "$errori" ||
  errore "the installed program did not fail its start as it should"
rm -f "$errori"
wineserver -k 2>/dev/null

# 3. The uninstall, with the user's data in place: it stays.
dati="$prefisso/drive_c/users/$utente/AppData/Roaming/$id"
mkdir -p "$dati" "$locale/$id/modelli"
echo '[]' >"$dati/recenti.json"
echo 'modello' >"$locale/$id/modelli/voce"
wine msiexec /x "$(winepath -w "$msi")" /qn
esito=$?
((esito == 0)) || errore "msiexec /x ended with $esito"
dopo=$(mktemp)
fotografia >"$dopo"
# The system installer keeps its own record folders once made, empty; Wine makes its network
# cards' keys anew at each start.
differenze=$(diff "$prima" "$dopo" | grep '^[<>]' |
  grep -v -x -E '> user Software\\\\Microsoft\\\\Installer\\\\(Features|Products|UpgradeCodes)' |
  grep -v -x -E '> system Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Installer\\\\(UpgradeCodes|UserData(\\\\S-[0-9-]+(\\\\(Components|Products))?)?)' |
  grep -v -x -E '> users/[^/]+/AppData/Roaming/Microsoft/Installer' |
  grep -v -E '^[<>] system Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\NetworkCards')
[ -z "$differenze" ] || errore "the uninstall left the prefix changed:"$'\n'"$differenze"
[ -f "$dati/recenti.json" ] && [ -f "$locale/$id/modelli/voce" ] || errore "the uninstall removed the user's data"
rm -f "$prima" "$dopo"
wineserver -k 2>/dev/null
((falliti == 0)) || exit 1
echo "ok: installed, failed its start with 101, uninstalled cleanly"
