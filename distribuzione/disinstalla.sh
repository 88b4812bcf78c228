#!/usr/bin/env bash
# Removes the per-user install: every file its record names (a file of the user's that the
# install had put aside goes back in its place), the versions, links and record in the install
# folder, the folders the record names when they are left empty, and the cache entries that
# described them. Nothing else: the user's recent files, window state and model cache stay, and so
# do other programs' entries and files the user put in those folders.
set -euo pipefail

disinstalla() {
  local radice
  radice=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
  # shellcheck source=integrazione.sh.in
  source "$radice/integrazione.sh"
  cartelle_utente
  if [ ! -f "$registro" ] && [ ! -e "$casa_app/corrente" ]; then
    printf '%s non è installato in %s\n' "$NOME_PRODOTTO" "$casa_app"
    return 0
  fi
  local -a voci file=() cartelle=() serbati=()
  local creata_voci=no creata_tipi=no voce percorso
  mapfile -t voci < <(voci_registro)
  for voce in "${voci[@]}"; do
    percorso=${voce#* }
    case $voce in
      "file "*) file+=("$percorso") ;;
      "serbato "*) serbati+=("$percorso") ;;
      "cartella "*) cartelle+=("$percorso"); [ "$percorso" = "$tipi" ] && creata_tipi=si ;;
      "cache "*) [ "$percorso" = "$applicazioni/mimeinfo.cache" ] && creata_voci=si ;;
    esac
  done
  # Only what lies in the user's data folder, outside the install folder, is the record's.
  for percorso in "${file[@]}"; do
    [[ $percorso == "$dati"/* && $percorso != "$casa_app"/* ]] || continue
    [ -f "$percorso" ] && rm -f "$percorso"
  done
  for percorso in "${serbati[@]}"; do
    [[ $percorso == "$dati"/* && $percorso != "$casa_app"/* ]] || continue
    [ -e "$casa_app/serbati/${percorso#"$dati/"}" ] && mv -f "$casa_app/serbati/${percorso#"$dati/"}" "$percorso"
  done
  # The install folder's own entries (it may be the user's link to a folder elsewhere: what is in
  # it goes, the link stays); the folder itself only when the record names it and it is empty.
  rm -rf "$casa_app/versioni" "$casa_app/serbati"
  rm -f "$casa_app/corrente" "$casa_app/$ESEGUIBILE" "$registro"
  # and the temporary links and records of runs cut short (by installa and by the updater)
  rm -f "$casa_app"/.corrente.nuovo.* "$casa_app/.$ESEGUIBILE.nuovo."* "$casa_app"/.corrente-* \
    "$registro".nuovo.*
  aggiorna_cache "$creata_voci" "$creata_tipi"
  # The folders it created, deepest first, where nothing else has been put in them since.
  local i
  for ((i = ${#cartelle[@]} - 1; i >= 0; i--)); do
    percorso=${cartelle[i]}
    [[ $percorso == "$dati" || $percorso == "$dati"/* || $percorso == "$HOME"/* ]] || continue
    [ -d "$percorso" ] && [ ! -L "$percorso" ] && rmdir "$percorso" 2>/dev/null || true
  done
  printf '%s disinstallato da %s\n' "$NOME_PRODOTTO" "$casa_app"
}

disinstalla "$@"
exit
