#!/usr/bin/env bash
# Removes the per-user install: every file and folder its record names, the install folder
# with all its versions, and the cache entries that described them. Nothing else: the user's
# recent files, window state and model cache stay, and so do other programs' entries.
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
  local -a voci file=() cartelle=()
  local creata_voci=no creata_tipi=no voce percorso
  mapfile -t voci < <(voci_registro)
  for voce in "${voci[@]}"; do
    percorso=${voce#* }
    case $voce in
      "file "*) file+=("$percorso") ;;
      "cartella "*) cartelle+=("$percorso"); [ "$percorso" = "$tipi" ] && creata_tipi=si ;;
      "cache "*) [ "$percorso" = "$applicazioni/mimeinfo.cache" ] && creata_voci=si ;;
    esac
  done
  # Only what lies in the user's data folder, outside the install folder, is the record's.
  for percorso in "${file[@]}"; do
    [[ $percorso == "$dati"/* && $percorso != "$casa_app"/* ]] || continue
    [ -f "$percorso" ] && rm -f "$percorso"
  done
  rm -rf "$casa_app"
  aggiorna_cache "$creata_voci" "$creata_tipi"
  # The folders it created, deepest first, where nothing else has been put in them since.
  local i
  for ((i = ${#cartelle[@]} - 1; i >= 0; i--)); do
    percorso=${cartelle[i]}
    [[ $percorso == "$dati" || $percorso == "$dati"/* || $percorso == "$HOME"/* ]] || continue
    [ -d "$percorso" ] && rmdir "$percorso" 2>/dev/null || true
  done
  printf '%s disinstallato da %s\n' "$NOME_PRODOTTO" "$casa_app"
}

disinstalla "$@"
exit
