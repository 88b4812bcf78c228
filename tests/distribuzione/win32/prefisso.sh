# Sourced by the installer's test scripts, with `prefisso` set: the Wine settings of a run in that
# prefix, the failure count with `errore`, and `prefisso_nuovo`, which makes the prefix anew (what
# was there goes first) and sets `utente` (the prefix's user) and `locale` (their Local AppData).
export WINEPREFIX="$prefisso" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
falliti=0
errore() {
  echo "FAILED: $*"
  falliti=$((falliti + 1))
}
prefisso_nuovo() {
  rm -rf "$prefisso" "$prefisso.blocco"
  "$(dirname "${BASH_SOURCE[0]}")/../../../script/win32/wine.sh" "$prefisso" cmd /c exit 0 >/dev/null 2>&1
  utente=$(cd "$prefisso/drive_c/users" && ls -d -- */ | grep -v '^Public/$' | head -1)
  utente=${utente%/}
  locale="$prefisso/drive_c/users/$utente/AppData/Local"
}
