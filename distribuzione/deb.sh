#!/usr/bin/env bash
# Makes the Debian package (the build's `deb` target):
#   deb.sh BUILD USCITA PACCHETTO VERSIONE CONTROLLO DOCUMENTI ESEGUIBILE SHELL ESTENSIONE
# installs the build tree, stripped, under /usr in a staging folder, adds the documents Debian
# asks for (copyright, changelog, manual page), computes Depends from the shared libraries the
# command, the whole shell it starts and the page process's extension load (dpkg-shlibdeps, from
# this machine's package database), and builds USCITA/PACCHETTO_VERSIONE_<architecture>.deb with
# dpkg-deb. ESEGUIBILE, SHELL and ESTENSIONE are paths under /usr. No maintainer scripts: Debian's own triggers refresh the
# desktop entries', types' and icons' caches when the package's files come or go. CONTROLLO is
# the control file with %NAME% fields left for this script; DOCUMENTI holds copyright and the
# manual page.
set -euo pipefail
build=$1 uscita=$2 pacchetto=$3 versione=$4 controllo=$5 documenti=$6 eseguibile=$7 shell=$8 estensione=$9
architettura=$(dpkg --print-architecture)
lavoro=$uscita/deb
radice=$lavoro/radice
rm -rf "$lavoro"
mkdir -p "$radice/DEBIAN" "$uscita"
# Files owned by root, 0644 (0755 for programs and folders), whatever this checkout's umask.
umask 022
DESTDIR=$radice cmake --install "$build" --prefix /usr --strip >/dev/null
[ -x "$radice$eseguibile" ] && [ -x "$radice$shell" ] && [ -f "$radice$estensione" ] || {
  echo "deb: $eseguibile, $shell o $estensione mancante nell'installazione" >&2; exit 1; }
chmod 0644 "$radice$estensione"
# The compilers' notes are of no use on an installed system.
strip --remove-section=.comment "$radice$eseguibile" "$radice$shell" "$radice$estensione"

doc=$radice/usr/share/doc/$pacchetto
mkdir -p "$doc" "$radice/usr/share/man/man1"
install -m 644 "$documenti/copyright" "$doc/copyright"
# One changelog entry for this version, dated as the build (SOURCE_DATE_EPOCH when given).
data=$(LC_ALL=C date -u -R ${SOURCE_DATE_EPOCH:+-d "@$SOURCE_DATE_EPOCH"})
manutentore=$(sed -n 's/^Maintainer: //p' "$controllo")
printf '%s (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$pacchetto" "$versione" "$versione" "$manutentore" "$data" | gzip -9n >"$doc/changelog.gz"
gzip -9n <"$documenti/tarno-3d-viewer.1" >"$radice/usr/share/man/man1/$(basename "$eseguibile").1.gz"

# Depends: what dpkg-shlibdeps finds for the three binaries (it wants a debian/control to read).
mkdir -p "$lavoro/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$pacchetto" "$pacchetto" >"$lavoro/debian/control"
dipendenze=$(cd "$lavoro" && dpkg-shlibdeps -O -e"$radice$eseguibile" -e"$radice$shell" -e"$radice$estensione" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$dipendenze" ] || { echo "deb: dpkg-shlibdeps non ha trovato dipendenze" >&2; exit 1; }

dimensione=$(du -sk --apparent-size --exclude=DEBIAN "$radice" | cut -f1)
sed -e "s|%PACCHETTO%|$pacchetto|" -e "s|%VERSIONE%|$versione|" -e "s|%ARCHITETTURA%|$architettura|" \
    -e "s|%DIPENDENZE%|$dipendenze|" -e "s|%DIMENSIONE%|$dimensione|" "$controllo" >"$radice/DEBIAN/control"
(cd "$radice" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$radice/DEBIAN/md5sums"
chmod 0644 "$radice/DEBIAN/control" "$radice/DEBIAN/md5sums"

file=$uscita/${pacchetto}_${versione}_${architettura}.deb
dpkg-deb --root-owner-group -Zxz --build "$radice" "$file.nuovo" >/dev/null
mv -f "$file.nuovo" "$file"
echo "$file"
