#!/usr/bin/env bash
# Makes the release archive (the build's `pacchetto` target):
#   impacchetta.sh BUILD USCITA NOME ESEGUIBILE INSTALLA DISINSTALLA INTEGRAZIONE VERSIONE CHIAVE [BINARIO...]
# installs the build tree, stripped, into USCITA/NOME, adds the per-user commands and the table
# of the system libraries that ESEGUIBILE and each further BINARIO (paths in the tree) load, with
# the Debian package of each (from this machine's package database), and packs
# USCITA/NOME.tar.gz. With CHIAVE, a minisign secret key,
# it signs the archive into USCITA/NOME.tar.gz.minisig; the trusted comment names the file and
# the version ("file:<archive>", tab, "version:<version>"), and the updater installs a package
# only for the version its signature names; an empty CHIAVE leaves the archive unsigned.
set -euo pipefail
build=$1 uscita=$2 nome=$3 eseguibile=$4 versione=$8 chiave=${9:-}
binari=("$eseguibile" "${@:10}")
albero=$uscita/$nome
rm -rf "$albero" "$albero.tar.gz.minisig"
mkdir -p "$uscita"
cmake --install "$build" --prefix "$albero" --strip >/dev/null
install -m 755 "$5" "$albero/installa"
install -m 755 "$6" "$albero/disinstalla"
install -m 644 "$7" "$albero/integrazione.sh"

# "soname package", one line per library that ldd resolves (the loader and vdso aside).
declare -A percorso_di=()
candidati=()
for binario in "${binari[@]}"; do
  [ -f "$albero/$binario" ] || { echo "impacchetta: $binario mancante nell'installazione" >&2; exit 1; }
  while read -r so freccia percorso _; do
    [ "$freccia" = "=>" ] && [[ $percorso == /* ]] || continue
    [ -n "${percorso_di[$so]:-}" ] && continue
    percorso_di[$so]=$percorso
    vero=$(realpath "$percorso")
    candidati+=("$percorso" "$vero")
    case $percorso in /usr/*) candidati+=("${percorso#/usr}") ;; *) candidati+=("/usr$percorso") ;; esac
  done < <(LC_ALL=C ldd "$albero/$binario")
done
declare -A pacchetto_di=()
if command -v dpkg >/dev/null && ((${#candidati[@]})); then
  while IFS= read -r riga; do
    [[ $riga == *": /"* ]] || continue
    p=${riga%%: /*} f=/${riga#*: /}
    p=${p%%,*} p=${p%%:*}
    pacchetto_di[$f]=$p
  done < <(LC_ALL=C dpkg -S "${candidati[@]}" 2>/dev/null || true)
fi
{
  echo "# System libraries of ${binari[*]} and the Debian package that provides each."
  for so in "${!percorso_di[@]}"; do
    percorso=${percorso_di[$so]}
    for f in "$percorso" "$(realpath "$percorso")" "${percorso#/usr}" "/usr$percorso"; do
      if [ -n "${pacchetto_di[$f]:-}" ]; then echo "$so ${pacchetto_di[$f]}"; break; fi
    done
  done | LC_ALL=C sort
} >"$albero/librerie"

tar --sort=name --owner=0 --group=0 --numeric-owner -C "$uscita" -czf "$albero.tar.gz.nuovo" "$nome"
mv -f "$albero.tar.gz.nuovo" "$albero.tar.gz"
if [ -n "$chiave" ]; then
  minisign -S -s "$chiave" -m "$albero.tar.gz" -x "$albero.tar.gz.minisig" \
    -t "$(printf 'file:%s\tversion:%s' "$nome.tar.gz" "$versione")"
fi
echo "$albero.tar.gz"
