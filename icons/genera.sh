#!/usr/bin/env bash
# Renders the application icons from the monogram of the startup page (web/avvio/segno.svg):
# the PNG sizes, the Windows .ico (seven images in one group) and the macOS .icns.
# Needs ImageMagick and python3. The outputs are kept in the tree; run again after the logo
# changes.
set -euo pipefail
cd "$(dirname "$0")"
svg=../web/avvio/segno.svg
png() { convert -background none -density 600 "$svg" -resize "$1x$1" -strip "PNG32:$2"; }
png 32 32x32.png
png 128 128x128.png
png 256 128x128@2x.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for s in 16 24 32 48 64 128 256; do png "$s" "$tmp/$s.png"; done
convert "$tmp"/{16,24,32,48,64,128,256}.png icon.ico
png 512 "$tmp/512.png"
# icns: "icns", total length, then (type, length, PNG) entries; lengths big-endian.
python3 - "$tmp" <<'PY'
import struct, sys
d = sys.argv[1]
voci = [(b'icp4', '16'), (b'icp5', '32'), (b'icp6', '64'), (b'ic07', '128'), (b'ic08', '256'), (b'ic09', '512')]
corpo = b''.join(t + struct.pack('>I', 8 + len(p)) + p
                 for t, p in ((t, open(f'{d}/{n}.png', 'rb').read()) for t, n in voci))
open('icon.icns', 'wb').write(b'icns' + struct.pack('>I', 8 + len(corpo)) + corpo)
PY
