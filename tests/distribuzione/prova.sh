#!/usr/bin/env bash
# prova.sh CASO: one case of the release archive and its per-user install (see CMakeLists.txt).
# Each case unpacks the archive the build made and works in its own private home.
set -euo pipefail
caso=$1
id=$TARNO_IDENTIFICATORE
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
tar xzf "$TARNO_PACCHETTO" -C "$T"
pacchetto=$(echo "$T"/tarno-3d-viewer-*-linux-*)
versione=$(sed -n "s/^VERSIONE='\(.*\)'$/\1/p" "$pacchetto/integrazione.sh")
tipi_voce() { sed -n 's/^MimeType=//p' "$1" | tr ';' '\n' | grep -v '^$'; }

fallisci() { echo "FALLITO: $*" >&2; exit 1; }
uguali() {  # atteso, ottenuto, cosa
  [ "$1" == "$2" ] || fallisci "$3: atteso «$1», ottenuto «$2»"
}

# A private home: no XDG variable but the system's data folders, nothing of this machine's user.
nuova_casa() {
  casa=$1
  mkdir -p "$casa"
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_CURRENT_DESKTOP DESKTOP_SESSION
  export HOME=$casa XDG_DATA_DIRS=/usr/local/share:/usr/share
}
# Every path under the home, with the target of each link: what "as it was" compares.
elenco() { (cd "$casa" && find . -printf '%p %y %l\n' | LC_ALL=C sort); }

# The default application GIO reports for a type ("" when none).
predefinita() { LANGUAGE=C LC_ALL=C.UTF-8 gio mime "$1" 2>/dev/null | sed -n 's/^.*“.*”: \(.*\)$/\1/p' | head -1; }

case $caso in

validatori)
  # What the archive holds (the extension folder lib/ is the shell's own matter).
  atteso="disinstalla
installa
integrazione.sh
librerie
bin/tarno-3d-viewer
share/applications/$id.desktop
share/applications/$id.quota.desktop
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/128x128@2/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/metainfo/$id.metainfo.xml
share/mime/packages/$id.xml"
  uguali "$(echo "$atteso" | LC_ALL=C sort)" \
    "$(cd "$pacchetto" && find . -type f ! -path './lib/*' | sed 's|^\./||' | LC_ALL=C sort)" "file dell'archivio"
  [ -x "$pacchetto/bin/tarno-3d-viewer" ] && [ -x "$pacchetto/installa" ] && [ -x "$pacchetto/disinstalla" ] ||
    fallisci "eseguibili senza permesso di esecuzione"
  # Signed by the build's update key; the trusted comment names the file and the version.
  firma=$TARNO_PACCHETTO.minisig
  [ -f "$firma" ] || fallisci "l'archivio non è firmato"
  minisign -Vq -P "$TARNO_CHIAVE" -m "$TARNO_PACCHETTO" -x "$firma" || fallisci "la firma dell'archivio non è valida"
  uguali "trusted comment: file:$(basename "$TARNO_PACCHETTO")	version:$versione" "$(sed -n 3p "$firma")" "commento fidato"
  # The desktop's validators: no error, no warning, no hint.
  for voce in "$id.desktop" "$id.quota.desktop"; do
    uscita=$(desktop-file-validate "$pacchetto/share/applications/$voce" 2>&1) || fallisci "desktop-file-validate $voce: $uscita"
    uguali "" "$uscita" "desktop-file-validate $voce"
  done
  uscita=$(appstreamcli validate --no-net --pedantic "$pacchetto/share/metainfo/$id.metainfo.xml" 2>&1) ||
    fallisci "appstreamcli validate: $uscita"
  mkdir -p "$T/mime/packages"
  cp "$pacchetto/share/mime/packages/$id.xml" "$T/mime/packages/"
  uscita=$(update-mime-database -V "$T/mime" 2>&1 >/dev/null) || fallisci "update-mime-database: $uscita"
  ! grep -qi 'warning\|error\|unknown' <<<"$uscita" || fallisci "update-mime-database: $uscita"
  # The entries: named after the identifier, the window's class, the quote action, hidden.
  voce=$pacchetto/share/applications/$id.desktop
  quota=$pacchetto/share/applications/$id.quota.desktop
  uguali "StartupWMClass=$id" "$(grep '^StartupWMClass=' "$voce")" "classe della finestra"
  uguali "Icon=$id" "$(grep '^Icon=' "$voce")" "icona"
  uguali "Exec=tarno-3d-viewer %F" "$(grep '^Exec=' "$voce")" "Exec"
  uguali "Exec=tarno-3d-viewer --quota %F" "$(grep '^Exec=' "$quota")" "Exec del preventivo"
  uguali "NoDisplay=true" "$(grep '^NoDisplay=' "$quota")" "voce del preventivo nascosta"
  ! grep -q '^Hidden=' "$quota" || fallisci "Hidden= toglierebbe la voce del preventivo"
  uguali "Name=Chiedi un preventivo
Name[it]=Chiedi un preventivo
Name[en]=Request a quote
Name[de]=Angebot anfordern
Name[fr]=Demander un devis" "$(grep '^Name' "$quota")" "nomi del preventivo"
  uguali "$(tipi_voce "$voce")" "$(tipi_voce "$quota")" "tipi delle due voci"
  # The metainfo names the entry and the version.
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$pacchetto/share/metainfo/$id.metainfo.xml" ||
    fallisci "metainfo senza la voce"
  grep -q "<release version=\"$versione\"" "$pacchetto/share/metainfo/$id.metainfo.xml" || fallisci "metainfo senza versione"
  ;;

tipi)
  # With only the archive's package added, every one of the eleven extensions gets a type that
  # the desktop entry lists; the two types of the package are found by content as well, and a
  # text file is not taken for a model because of its first line.
  nuova_casa "$T/casa"
  mkdir -p "$HOME/.local/share/mime/packages"
  cp "$pacchetto/share/mime/packages/$id.xml" "$HOME/.local/share/mime/packages/"
  update-mime-database "$HOME/.local/share/mime"
  m=$T/modelli
  mkdir -p "$m"
  printf 'solid a\nendsolid a\n' >"$m/a.stl"
  printf 'ISO-10303-21;\nHEADER;\nENDSEC;\nEND-ISO-10303-21;\n' >"$m/a.step"
  cp "$m/a.step" "$m/a.stp"; cp "$m/a.step" "$m/MODELLO.STEP"; cp "$m/a.step" "$m/senza_estensione"
  cp "$m/a.step" "$m/nota.txt"
  printf '                                                                        S      1\n' >"$m/a.igs"
  cp "$m/a.igs" "$m/a.iges"
  printf 'PK\003\004' >"$m/a.3mf"
  printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' >"$m/a.obj"
  printf 'ply\nformat ascii 1.0\nend_header\n' >"$m/a.ply"; cp "$m/a.ply" "$m/nuvola"
  printf 'PK\003\004' >"$m/a.zip"
  printf 'glTF\002\000\000\000' >"$m/a.glb"
  printf '{"asset":{"version":"2.0"}}' >"$m/a.gltf"
  elencati=$(tipi_voce "$pacchetto/share/applications/$id.desktop")
  tipo() { LANGUAGE=C LC_ALL=C.UTF-8 gio info -a standard::content-type "$m/$1" | sed -n 's/^ *standard::content-type: //p'; }
  for f in a.stl a.step a.stp MODELLO.STEP a.igs a.iges a.3mf a.obj a.ply a.zip a.glb a.gltf; do
    t=$(tipo "$f")
    grep -qxF "$t" <<<"$elencati" || fallisci "$f ha il tipo $t, che la voce non elenca"
  done
  uguali model/step "$(tipo a.stp)" "tipo di .stp"
  uguali model/step "$(tipo senza_estensione)" "STEP riconosciuto dal contenuto"
  uguali model/x-ply "$(tipo nuvola)" "PLY riconosciuto dal contenuto"
  uguali text/plain "$(tipo nota.txt)" "un .txt che inizia come STEP"
  ;;

installazione)
  # A fresh home: install, the desktop sees the shell as the application of every model type,
  # a second install changes nothing, uninstall leaves the home exactly as it was.
  nuova_casa "$T/casa"
  prima=$(elenco)
  uscita=$("$pacchetto/installa" 2>&1) || fallisci "installa: $uscita"
  dati=$HOME/.local/share
  app=$dati/$id
  uguali "versioni/$versione" "$(readlink "$app/corrente")" "corrente"
  uguali "corrente/bin/tarno-3d-viewer" "$(readlink "$app/tarno-3d-viewer")" "lanciatore"
  uguali "$app/versioni/$versione/bin/tarno-3d-viewer" "$(readlink -f "$app/tarno-3d-viewer")" "lanciatore risolto"
  cmp -s "$pacchetto/bin/tarno-3d-viewer" "$app/versioni/$versione/bin/tarno-3d-viewer" || fallisci "eseguibile copiato male"
  uguali "Exec=$app/tarno-3d-viewer %F" "$(grep '^Exec=' "$dati/applications/$id.desktop")" "Exec installato"
  uguali "Exec=$app/tarno-3d-viewer --quota %F" "$(grep '^Exec=' "$dati/applications/$id.quota.desktop")" "Exec del preventivo installato"
  for voce in "$id.desktop" "$id.quota.desktop"; do
    uscita=$(desktop-file-validate "$dati/applications/$voce" 2>&1) && [ -z "$uscita" ] || fallisci "voce installata: $uscita"
  done
  for t in $(tipi_voce "$pacchetto/share/applications/$id.desktop"); do
    uguali "$id.desktop" "$(predefinita "$t")" "applicazione predefinita per $t (gio)"
    uguali "$id.desktop" "$(xdg-mime query default "$t")" "applicazione predefinita per $t (xdg-mime)"
  done
  # Matched against the whole answer: grep -q would stop reading and, under pipefail, the
  # writer's SIGPIPE would fail the line.
  grep -qF "$id.quota.desktop" <<<"$(LANGUAGE=C LC_ALL=C.UTF-8 gio mime model/step)" || fallisci "la voce del preventivo non è tra le applicazioni di model/step"
  for d in 32x32 128x128 128x128@2 256x256; do
    cmp -s "$pacchetto/share/icons/hicolor/$d/apps/$id.png" "$dati/icons/hicolor/$d/apps/$id.png" || fallisci "icona $d"
  done
  [ -f "$dati/metainfo/$id.metainfo.xml" ] || fallisci "metainfo"
  dopo=$(elenco)
  uscita=$("$pacchetto/installa" 2>&1) || fallisci "seconda installa: $uscita"
  uguali "$dopo" "$(elenco)" "una seconda installazione"
  uguali "$(sort -u "$app/installati")" "$(sort "$app/installati")" "registro senza ripetizioni"
  uscita=$("$app/corrente/disinstalla" 2>&1) || fallisci "disinstalla: $uscita"
  uguali "$prima" "$(elenco)" "la casa dopo la disinstallazione"
  uscita=$("$pacchetto/disinstalla" 2>&1) || fallisci "seconda disinstalla: $uscita"
  uguali "$prima" "$(elenco)" "una seconda disinstallazione"
  ;;

altri_programmi)
  # A home where other programs already have entries, types, an icon cache, and the shell its
  # own stores: install and uninstall touch none of it, and the caches still describe the rest.
  nuova_casa "$T/casa"
  dati=$HOME/.local/share
  mkdir -p "$dati/applications" "$dati/mime/packages" "$dati/icons/hicolor/48x48/apps" "$HOME/.config/$id"
  printf '[Desktop Entry]\nType=Application\nName=Altro\nExec=/bin/true %%f\nMimeType=text/x-altro;\n' \
    >"$dati/applications/altro.desktop"
  cat >"$dati/mime/packages/altro.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/x-altro"><comment>altro</comment><glob pattern="*.altro"/></mime-type>
</mime-info>
XML
  cp "$pacchetto/share/icons/hicolor/32x32/apps/$id.png" "$dati/icons/hicolor/48x48/apps/altro.png"
  update-desktop-database "$dati/applications"
  update-mime-database "$dati/mime"
  gtk-update-icon-cache -q -t -f "$dati/icons/hicolor"
  echo '{"voci":[]}' >"$HOME/.config/$id/recenti.json"
  echo altro >"$T/x.altro"
  prima=$(elenco)
  uscita=$("$pacchetto/installa" 2>&1) || fallisci "installa: $uscita"
  grep -q "model/step=.*$id.desktop" "$dati/applications/mimeinfo.cache" || fallisci "mimeinfo.cache senza la voce"
  gtk-update-icon-cache --validate "$dati/icons/hicolor" || fallisci "cache delle icone"
  # The icon cache was refreshed, so it knows the new icon.
  grep -qxF "$id" <<<"$(strings "$dati/icons/hicolor/icon-theme.cache")" || fallisci "la cache delle icone non ha la nuova icona"
  uscita=$("$pacchetto/disinstalla" 2>&1) || fallisci "disinstalla: $uscita"
  uguali "$prima" "$(elenco)" "la casa dopo la disinstallazione"
  uguali "altro.desktop" "$(predefinita text/x-altro)" "l'altro programma"
  grep -q 'text/x-altro=altro.desktop' "$dati/applications/mimeinfo.cache" || fallisci "mimeinfo.cache perde l'altro programma"
  ! grep -q "$id" "$dati/applications/mimeinfo.cache" || fallisci "mimeinfo.cache nomina ancora la shell"
  uguali text/x-altro "$(gio info -a standard::content-type "$T/x.altro" | sed -n 's/^ *standard::content-type: //p')" "il tipo dell'altro programma"
  uguali "" "$(grep -l 'model/step' "$dati"/mime/globs2 || true)" "il tipo STEP è ancora nel database"
  ! grep -qxF "$id" <<<"$(strings "$dati/icons/hicolor/icon-theme.cache")" || fallisci "la cache delle icone ha ancora l'icona"
  ;;

aggiornamento)
  # A later version is installed beside the first and becomes the current one through the same
  # desktop entries; installing from a version already in place switches back and copies
  # nothing; uninstall removes both.
  nuova_casa "$T/casa"
  prima=$(elenco)
  "$pacchetto/installa" >/dev/null
  dati=$HOME/.local/share
  app=$dati/$id
  voci=$(cat "$dati/applications/$id.desktop" "$dati/applications/$id.quota.desktop")
  nuovo=$T/nuovo
  cp -a "$pacchetto" "$nuovo"
  sed -i "s/^VERSIONE=.*/VERSIONE='9.8.7'/" "$nuovo/integrazione.sh"
  echo segno >"$nuovo/segno"
  uscita=$("$nuovo/installa" 2>&1) || fallisci "installa 9.8.7: $uscita"
  uguali "versioni/9.8.7" "$(readlink "$app/corrente")" "corrente dopo l'aggiornamento"
  uguali "$versione 9.8.7" "$(ls "$app/versioni" | LC_ALL=C sort | paste -sd ' ')" "versioni affiancate"
  [ -f "$app/tarno-3d-viewer" ] && [ -f "$app/corrente/segno" ] || fallisci "il lanciatore non porta alla nuova versione"
  uguali "$voci" "$(cat "$dati/applications/$id.desktop" "$dati/applications/$id.quota.desktop")" "voci dopo l'aggiornamento"
  uscita=$("$app/versioni/$versione/installa" 2>&1) || fallisci "ritorno a $versione: $uscita"
  uguali "versioni/$versione" "$(readlink "$app/corrente")" "corrente dopo il ritorno"
  [ -z "$(find "$app/versioni" -mindepth 1 -maxdepth 1 -name '.*')" ] || fallisci "resti temporanei in versioni/"
  uscita=$("$app/corrente/disinstalla" 2>&1) || fallisci "disinstalla: $uscita"
  uguali "$prima" "$(elenco)" "la casa dopo la disinstallazione"
  ;;

riparazione)
  # `installa` of the version already current (a repair, or a version installed again while an
  # older one runs), killed at each of its renames in turn: `corrente` always leads to a
  # whole version, and a run to the end repairs the install.
  nuova_casa "$T/casa"
  dati=$HOME/.local/share
  app=$dati/$id
  "$pacchetto/installa" >/dev/null
  nuovo=$T/nuovo
  cp -a "$pacchetto" "$nuovo"
  sed -i "s/^VERSIONE=.*/VERSIONE='9.8.7'/" "$nuovo/integrazione.sh"
  echo segno >"$nuovo/segno"
  "$nuovo/installa" >/dev/null
  intera() { [ -f "$app/corrente/bin/tarno-3d-viewer" ] && [ -f "$app/corrente/segno" ] && [ -f "$app/corrente/installa" ]; }
  # Every rename of the install is a `mv`: this one, first in PATH, kills the whole install (its
  # process group) at the n-th call instead of renaming.
  mkdir "$T/finti"
  cat >"$T/finti/mv" <<'MV'
#!/usr/bin/env bash
n=$(($(cat "$TARNO_CONTA") + 1))
echo "$n" >"$TARNO_CONTA"
[ "$n" -eq "$TARNO_FERMA" ] && kill -KILL 0
exec /bin/mv "$@"
MV
  chmod +x "$T/finti/mv"
  export TARNO_CONTA=$T/conta
  for n in $(seq 1 40); do
    echo 0 >"$TARNO_CONTA"
    if TARNO_FERMA=$n PATH=$T/finti:$PATH setsid -w "$nuovo/installa" >/dev/null 2>&1; then
      break  # fewer than n renames: the run went to its end
    fi
    intera || fallisci "corrente non porta a una versione intera dopo un'interruzione alla rinomina $n: $(readlink "$app/corrente")"
  done
  ((n > 5)) || fallisci "troppo poche rinomine interrotte: $n"
  uscita=$("$nuovo/installa" 2>&1) || fallisci "installa dopo le interruzioni: $uscita"
  uguali "versioni/9.8.7" "$(readlink "$app/corrente")" "corrente dopo la riparazione"
  intera || fallisci "la riparazione non ha una versione intera"
  ;;

disinstallazione_esatta)
  # Uninstall removes what the install put there and nothing else: a folder of types the install
  # created keeps the user's later files, a same-named desktop entry the user had comes back,
  # and an install folder that is the user's symbolic link is emptied, the link left.
  nuova_casa "$T/casa"
  dati=$HOME/.local/share
  mkdir -p "$dati/applications"
  printf '[Desktop Entry]\nType=Application\nName=Mia\nExec=/bin/true\n' >"$dati/applications/$id.desktop"
  altrove=$T/altrove/app
  mkdir -p "$altrove"
  ln -s "$altrove" "$dati/$id"
  prima=$(elenco)
  uscita=$("$pacchetto/installa" 2>&1) || fallisci "installa: $uscita"
  [ -L "$dati/$id" ] && [ -f "$altrove/versioni/$versione/bin/tarno-3d-viewer" ] || fallisci "installata altrove"
  grep -q "^Exec=$dati/$id/tarno-3d-viewer" "$dati/applications/$id.desktop" || fallisci "la voce installata"
  # The user's own file in the types' folder, after the install made it.
  mkdir -p "$dati/mime/mio"
  echo mio >"$dati/mime/mio/appunti"
  uscita=$("$dati/$id/corrente/disinstalla" 2>&1) || fallisci "disinstalla: $uscita"
  uguali "$dati/mime/mio/appunti" "$(find "$dati/mime" ! -type d)" "i tipi dopo la disinstallazione"
  uguali mio "$(cat "$dati/mime/mio/appunti")" "il file dell'utente tra i tipi"
  uguali "Name=Mia" "$(grep '^Name=' "$dati/applications/$id.desktop" 2>/dev/null)" "la voce dell'utente"
  uguali "" "$(ls -A "$altrove")" "la cartella dell'installazione dietro il collegamento"
  uguali "$prima" "$(elenco | grep -v '/applications/mimeinfo.cache ' | grep -v '^./.local/share/mime[ /]')" \
    "la casa dopo la disinstallazione"
  ;;

lancio)
  # The installed entries run what they say, through GIO and xdg-open, with the user's file;
  # the launcher path is quoted for a home with a space, quotes, a dollar and a percent sign.
  finto=$T/finto
  cp -a "$pacchetto" "$finto"
  cp "$TARNO_REGISTRA" "$finto/bin/tarno-3d-viewer"
  export TARNO_REGISTRO_ARGOMENTI=$T/argomenti
  modello=$T/modelli/staffa.step
  mkdir -p "$T/modelli"
  printf 'ISO-10303-21;\n' >"$modello"
  attendi_riga() {  # n: the n-th launch's line
    for _ in $(seq 100); do
      [ "$(wc -l <"$TARNO_REGISTRO_ARGOMENTI" 2>/dev/null || echo 0)" -ge "$1" ] && { sed -n "$1p" "$TARNO_REGISTRO_ARGOMENTI"; return; }
      sleep 0.1
    done
    fallisci "nessun lancio numero $1"
  }
  for nome in semplice "casa di \"Ada\" \$x \\y"; do
    rm -f "$TARNO_REGISTRO_ARGOMENTI"
    nuova_casa "$T/$nome"
    "$finto/installa" >/dev/null
    app=$HOME/.local/share/$id
    apps=$HOME/.local/share/applications
    uscita=$(desktop-file-validate "$apps/$id.desktop" 2>&1) && [ -z "$uscita" ] || fallisci "voce in «$nome»: $uscita"
    gio open "$modello"
    uguali "$app/tarno-3d-viewer	$modello" "$(attendi_riga 1)" "gio open in «$nome»"
    gio launch "$apps/$id.quota.desktop" "$modello"
    uguali "$app/tarno-3d-viewer	--quota	$modello" "$(attendi_riga 2)" "la voce del preventivo in «$nome»"
    if [ "$nome" = semplice ]; then
      # xdg-open with no desktop running finds the type and the entry on its own.
      # (it opens by type only when a display is named; the stand-in program needs none)
      DISPLAY=${DISPLAY:-:0} xdg-open "$modello"
      uguali "$app/tarno-3d-viewer	$modello" "$(attendi_riga 3)" "xdg-open"
    fi
    "$app/corrente/disinstalla" >/dev/null
  done
  # A "%" in the path would hide the entries from GIO: the install refuses and writes nothing.
  nuova_casa "$T/casa 100%"
  prima=$(elenco)
  if uscita=$("$finto/installa" 2>&1); then fallisci "installa riuscita con % nel percorso"; fi
  grep -qF "XDG_DATA_HOME" <<<"$uscita" || fallisci "messaggio: $uscita"
  uguali "$prima" "$(elenco)" "la casa dopo un'installazione rifiutata"
  ;;

librerie)
  # The table the build wrote names the Debian package of the libraries the shell loads (the
  # toolkit and the engine: the whole shell's, not the launcher's).
  for coppia in "libwebkit2gtk-4.1.so.0 libwebkit2gtk-4.1-0" "libgtk-3.so.0 libgtk-3-0" "libcurl.so.4 libcurl4" \
                "libc.so.6 libc6"; do
    grep -qxF "$coppia" "$pacchetto/librerie" || fallisci "librerie non ha «$coppia»"
  done
  # The command or the whole shell it starts needing a library the system lacks: the install
  # names it with its package, says how to install it, and writes nothing.
  shell_intera=$(sed -n "s/^SHELL_INTERA='\(.*\)'$/\1/p" "$pacchetto/integrazione.sh")
  [ -x "$pacchetto/$shell_intera" ] || fallisci "la shell intera non è in $shell_intera"
  for programma in bin/tarno-3d-viewer "$shell_intera"; do
    nuova_casa "$T/casa-${programma//\//_}"
    prima=$(elenco)
    finto=$T/finto
    rm -rf "$finto"
    cp -a "$pacchetto" "$finto"
    cp "$TARNO_USA_ASSENTE" "$finto/$programma"
    echo "libtarno_assente.so.1 libtarno-assente1" >>"$finto/librerie"
    if uscita=$("$finto/installa" 2>&1); then fallisci "installa riuscita senza una libreria di $programma: $uscita"; fi
    grep -qF "libtarno_assente.so.1 (pacchetto Debian libtarno-assente1)" <<<"$uscita" || fallisci "messaggio: $uscita"
    grep -qF "sudo apt install libtarno-assente1" <<<"$uscita" || fallisci "messaggio: $uscita"
    uguali "$prima" "$(elenco)" "la casa dopo un'installazione rifiutata ($programma)"
  done
  ;;

*) fallisci "caso sconosciuto: $caso" ;;
esac
echo "ok: $caso"
