#!/usr/bin/env bash
# Installs every Debian and npm package that the build, the demo and the tests need.
# Idempotent: a second run installs nothing. Packages come only from Debian and npm.
set -euo pipefail
cd "$(dirname "$0")/.."

PACCHETTI=(
  # build
  cmake ninja-build pkg-config g++ libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev
  nlohmann-json3-dev libidn2-dev libsodium-dev libbrotli-dev libssl-dev libarchive-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the demo and the end-to-end tests: a real X server, a session bus, screenshots, key presses
  xvfb xauth dbus dbus-x11 openbox wmctrl imagemagick xdotool x11-utils openssl
  # the end-to-end tests in a Wayland session: a compositor with a headless backend
  weston
  # the end-to-end tests' listener on the session bus (notifications, launcher progress)
  python3-gi
  # the end-to-end tests of the native menu: a stand-in file manager on the session bus, the
  # texts of native boxes through accessibility
  gir1.2-atspi-2.0 at-spi2-core libatk-bridge2.0-0
  # signing the update packages of the tests (a real peer implementation of the signature format)
  minisign
  # the release archive and the per-user install: the desktop's validators and databases
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl libglib2.0-bin
  gtk-update-icon-cache
  # the Debian package: Depends computed from the shared libraries, and its checker
  dpkg-dev lintian
  # the page-script tests, in Chromium and in WebKitGTK (its WebDriver; the locales the tests
  # ask the engine for)
  nodejs chromium webkit2gtk-driver locales
)

mancanti=()
for p in "${PACCHETTI[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || mancanti+=("$p")
done
# Node.js may come from another Debian-format source on this machine; any node >= 18 will do.
if command -v node >/dev/null && command -v npm >/dev/null; then
  mancanti=("${mancanti[@]/nodejs/}")
fi
mancanti=($(printf '%s\n' "${mancanti[@]}" | grep -v '^$' || true))
if ((${#mancanti[@]})); then
  echo "installo: ${mancanti[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${mancanti[@]}"
  if ! command -v npm >/dev/null; then apt-get install -y -q npm; fi
fi

# WebKitGTK takes navigator.language from the process locale: the page tests' languages.
for l in it_IT en_US en_GB de_DE de_CH fr_FR pt_BR; do
  locale -a 2>/dev/null | grep -qx "$l.utf8" || localedef -i "$l" -f UTF-8 "$l.UTF-8"
done

if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
