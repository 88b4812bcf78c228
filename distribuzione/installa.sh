#!/usr/bin/env bash
# Installs this bundle for the current user; no root needed. Running it again repairs the
# install or makes this version the current one again; `disinstalla` removes everything it
# installed. The layout is described in integrazione.sh and in the README.
set -euo pipefail
umask 022

# Exits with a message naming the missing system libraries and their Debian packages, taken
# from the table the build wrote beside this script. Both programs count: the command and the
# whole shell it starts.
controlla_librerie() {
  local radice=$1 eseguibile uscita tutte='' so pacchetto
  for eseguibile in "$radice/$CARTELLA_BIN/$ESEGUIBILE" "$radice/$SHELL_INTERA"; do
    if ! uscita=$(LC_ALL=C ldd "$eseguibile" 2>&1) || [[ $uscita == *"not a dynamic executable"* ]]; then
      errore "l'eseguibile $eseguibile non si può usare su questo sistema"
      return 1
    fi
    tutte+=$uscita$'\n'
  done
  local -a mancanti pacchetti=()
  mapfile -t mancanti < <(awk '$2 == "=>" && $3 == "not" {print $1}' <<<"$tutte" | sort -u)
  ((${#mancanti[@]})) || return 0
  errore "mancano librerie di sistema che $NOME_PRODOTTO richiede:"
  for so in "${mancanti[@]}"; do
    pacchetto=$(awk -v so="$so" '$1 == so {print $2; exit}' "$radice/librerie" 2>/dev/null || true)
    if [ -n "$pacchetto" ]; then
      printf '  %s (pacchetto Debian %s)\n' "$so" "$pacchetto" >&2
      pacchetti+=("$pacchetto")
    else
      printf '  %s\n' "$so" >&2
    fi
  done
  if ((${#pacchetti[@]})); then
    printf 'Si installano con: sudo apt install %s\n' \
      "$(printf '%s\n' "${pacchetti[@]}" | sort -u | paste -sd ' ')" >&2
  fi
  return 1
}

# Warns about the tools without which the desktop cannot learn the new types and entries.
controlla_strumenti() {
  local strumento pacchetto
  for coppia in update-desktop-database:desktop-file-utils update-mime-database:shared-mime-info; do
    strumento=${coppia%%:*} pacchetto=${coppia#*:}
    command -v "$strumento" >/dev/null ||
      errore "attenzione: manca $strumento (pacchetto Debian $pacchetto): il desktop potrebbe non aprire i modelli con $NOME_PRODOTTO finché non lo si installa"
  done
}

# The launcher's path as the first word of a desktop entry's Exec key: quoted when it holds a
# reserved character, "%" doubled, then every backslash escaped once more for the entry's
# string syntax.
argomento_exec() {
  local p=$1
  if [[ $p == *[[:space:]\"\'\\\>\<\~\|\&\;\$\*\?\#\(\)\`]* ]]; then
    p=${p//\\/\\\\} p=${p//\"/\\\"} p=${p//\`/\\\`} p=${p//\$/\\\$}
    p="\"$p\""
  fi
  p=${p//%/%%}
  p=${p//\\/\\\\}
  printf '%s' "$p"
}

# mkdir -p that records each folder it creates.
crea_cartella() {
  local c=$1
  [ -d "$c" ] && return 0
  crea_cartella "$(dirname "$c")"
  mkdir "$c"
  [ -f "$registro" ] && printf 'cartella %s\n' "$c" >>"$registro"
  cartelle_nuove+=("$c")
}

# Writes standard input to $1 through a sibling temporary file and one rename. A file of the
# user's in that place (one the record does not name) is kept aside first, and `disinstalla`
# puts it back.
scrivi_file() {
  crea_cartella "$(dirname "$1")"
  if [ -e "$1" ] && ! grep -qxF "file $1" "$registro"; then
    local serbato=$casa_app/serbati/${1#"$dati/"}
    mkdir -p "$(dirname "$serbato")"
    cp -a "$1" "$serbato"
    printf 'serbato %s\n' "$1" >>"$registro"
  fi
  local tmp=$1.nuovo.$$
  cat >"$tmp"
  chmod 644 "$tmp"
  mv -f "$tmp" "$1"
  printf 'file %s\n' "$1" >>"$registro"
}

# A symbolic link replaced in one rename.
collega() {
  local tmp; tmp=$(dirname "$2")/.$(basename "$2").nuovo.$$
  ln -s "$1" "$tmp"
  mv -T "$tmp" "$2"
}

installa() {
  local radice
  radice=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
  # shellcheck source=integrazione.sh.in
  source "$radice/integrazione.sh"
  cartelle_utente
  # The launcher's path goes into the desktop entries: UTF-8 text on one line. GIO also looks
  # the program up before expanding the entry's "%%", so a "%" in it would hide the entries.
  if [[ $casa_app == *[[:cntrl:]%]* ]] || ! iconv -f UTF-8 -t UTF-8 <<<"$casa_app" >/dev/null 2>&1; then
    errore "il percorso $casa_app contiene caratteri (% o di controllo, o non UTF-8) che le voci del desktop non possono contenere: si può indicare un'altra cartella con XDG_DATA_HOME"
    return 1
  fi
  controlla_librerie "$radice"
  controlla_strumenti

  local -a cartelle_nuove=()
  crea_cartella "$casa_app"
  # The folders created before the record existed go first in it.
  local c
  for c in "${cartelle_nuove[@]}"; do printf 'cartella %s\n' "$c" >>"$registro"; done
  touch "$registro"
  [ -e "$applicazioni/mimeinfo.cache" ] || printf 'cache %s\n' "$applicazioni/mimeinfo.cache" >>"$registro"

  # 1. This bundle, whole, into versioni/<version>/ (unless it runs from there already).
  crea_cartella "$casa_app/versioni"
  local versione=$casa_app/versioni/$VERSIONE
  local ponte='' vecchia=''
  if [ "$radice" != "$(realpath -m "$versione")" ]; then
    local nuova=$casa_app/versioni/.$VERSIONE.nuova.$$
    vecchia=$casa_app/versioni/.$VERSIONE.vecchia.$$
    rm -rf "$nuova"
    mkdir "$nuova"
    cp -a "$radice/." "$nuova/"
    if [ -e "$versione" ]; then
      # The folder of this version is replaced, and corrente may lead to it: meanwhile corrente
      # leads to a copy of the new one made of hard links (no data copied), so that it never
      # leads to a missing or half folder.
      ponte=$casa_app/versioni/.$VERSIONE.ponte.$$
      cp -al "$nuova" "$ponte"
      collega "versioni/${ponte##*/}" "$casa_app/corrente"
      mv -T "$versione" "$vecchia"
    fi
    mv -T "$nuova" "$versione"
  fi
  # 2. corrente, then the stable launcher that goes through it.
  collega "versioni/$VERSIONE" "$casa_app/corrente"
  collega "corrente/$CARTELLA_BIN/$ESEGUIBILE" "$casa_app/$ESEGUIBILE"
  rm -rf "${ponte:-}" "${vecchia:-}"

  # 3. What the desktop reads, from the version just installed.
  local condivisi=$versione/$CARTELLA_CONDIVISI lanciatore voce riga
  lanciatore=$(argomento_exec "$casa_app/$ESEGUIBILE")
  for voce in "$IDENTIFICATORE.desktop" "$IDENTIFICATORE.quota.desktop"; do
    while IFS= read -r riga || [ -n "$riga" ]; do
      [[ $riga == "Exec=$ESEGUIBILE "* ]] && riga="Exec=$lanciatore${riga#"Exec=$ESEGUIBILE"}"
      printf '%s\n' "$riga"
    done <"$condivisi/applications/$voce" | scrivi_file "$applicazioni/$voce"
  done
  scrivi_file "$tipi/packages/$IDENTIFICATORE.xml" <"$condivisi/mime/packages/$IDENTIFICATORE.xml"
  scrivi_file "$metainfo/$IDENTIFICATORE.metainfo.xml" <"$condivisi/metainfo/$IDENTIFICATORE.metainfo.xml"
  local icona
  for icona in "$condivisi"/icons/hicolor/*/apps/"$IDENTIFICATORE".png; do
    [ -f "$icona" ] || continue
    scrivi_file "$icone/${icona#"$condivisi/icons/hicolor/"}" <"$icona"
  done

  # 4. The record without repeats, then the caches.
  voci_registro | scrivi_registro
  aggiorna_cache no no
  printf '%s %s installato in %s\n' "$NOME_PRODOTTO" "$VERSIONE" "$casa_app"
}

scrivi_registro() {
  local tmp=$registro.nuovo.$$
  cat >"$tmp"
  mv -f "$tmp" "$registro"
}

installa "$@"
