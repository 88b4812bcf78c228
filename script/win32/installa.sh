#!/usr/bin/env bash
# Installs the Debian packages the Windows build and its tests need (MinGW-w64, Wine, the tools
# that build the source packages), and a deb-src line for Debian's source packages when the
# machine has none. Idempotent: a second run installs nothing.
set -euo pipefail

PACCHETTI=(
  # the cross toolchain and Wine, which runs the Windows test programs
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
  # the per-user installer (wixl, msibuild) and the signatures of it and of the update's package
  wixl msitools minisign
  # the X display of the backend's window tests (tests/piattaforma/win32/schermo.sh), the keys
  # the program's start test presses (avvio_senza_motore.sh), and the
  # locales their Wine starts in (de_CH.UTF-8)
  xvfb xauth xdotool locales
  # the build, and the build machine's own embedder (strumenti/incorpora)
  cmake ninja-build pkg-config g++ libbrotli-dev libssl-dev
  # the libraries built from Debian's sources (script/win32/dipendenze.sh)
  dpkg-dev autoconf automake libtool make
  # GoogleTest's sources (/usr/src/googletest) and the JSON headers, used as they are
  libgtest-dev nlohmann-json3-dev
)

mancanti=()
for p in "${PACCHETTI[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || mancanti+=("$p")
done

aggiorna=0
# Debian's source packages: one deb-src entry per deb entry of the machine's Debian 12 sources.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "installa-windows: adding deb-src entries for Debian 12"
  cat >/etc/apt/sources.list.d/tarno-sorgenti.sources <<'FINE'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
FINE
  aggiorna=1
fi
if ((${#mancanti[@]})) || ((aggiorna)); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
fi
if ((${#mancanti[@]})); then
  echo "installa-windows: ${mancanti[*]}"
  apt-get install -y -q --no-install-recommends "${mancanti[@]}"
fi
# The UTF-8 locale the backend's tests run Wine in (the user's language, names beyond ASCII).
if ! locale -a 2>/dev/null | grep -qix 'de_CH\.utf-\?8'; then
  echo "installa-windows: generating the de_CH.UTF-8 locale"
  sed -i -E 's/^# *(de_CH\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  grep -qx 'de_CH.UTF-8 UTF-8' /etc/locale.gen || echo 'de_CH.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen
fi
