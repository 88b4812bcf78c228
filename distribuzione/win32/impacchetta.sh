#!/usr/bin/env bash
# impacchetta.sh WXS USCITA NOME VERSIONE ESEGUIBILE CARICATORE AIUTANTE ICONA AUMID [CHIAVE]
# makes the per-user installer USCITA/NOME.msi of version VERSIONE from the WiX source WXS with
# wixl, the program ESEGUIBILE, the engine's loader CARICATORE, the update's helper AIUTANTE and
# the icon ICONA, and gives its
# Start-menu shortcut the AppUserModelID AUMID (a table wixl does not write, added with msibuild).
# With CHIAVE, a minisign secret key, it signs the package into USCITA/NOME.msi.minisig; the
# trusted comment names the file and the version ("file:<package>", tab, "version:<version>"), and
# the updater installs a package only for the version its signature names.
set -euo pipefail
wxs=$1 uscita=$2 nome=$3 versione=$4 eseguibile=$5 caricatore=$6 aiutante=$7 icona=$8 aumid=$9 chiave=${10:-}
pacchetto=$uscita/$nome.msi
mkdir -p "$uscita"
rm -f "$pacchetto" "$pacchetto.minisig"
lavoro=$(mktemp -d)
trap 'rm -rf "$lavoro"' EXIT
# wixl takes the files' sources only as paths relative to the folder it runs in.
relativo() { realpath --relative-to="$lavoro" "$1"; }
(cd "$lavoro" && wixl -a x64 -o "$nome.msi" -D Versione="$versione" -D Eseguibile="$(relativo "$eseguibile")" \
  -D Caricatore="$(relativo "$caricatore")" -D Aiutante="$(relativo "$aiutante")" -D Icona="$(relativo "$icona")" \
  "$(relativo "$wxs")")
printf 'MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\ns72\ts72\ts255\ts255\nMsiShortcutProperty\tMsiShortcutProperty\nIdentificatore\tCollegamentoMenu\tSystem.AppUserModel.ID\t%s\n' \
  "$aumid" >"$lavoro/MsiShortcutProperty.idt"
(cd "$lavoro" && msibuild "$nome.msi" -i MsiShortcutProperty.idt)
mv -f "$lavoro/$nome.msi" "$pacchetto"
if [ -n "$chiave" ]; then
  minisign -S -s "$chiave" -m "$pacchetto" -x "$pacchetto.minisig" \
    -t "$(printf 'file:%s\tversion:%s' "$nome.msi" "$versione")"
fi
echo "$pacchetto"
