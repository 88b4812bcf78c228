#!/usr/bin/env bash
# Builds, once, the libraries the Windows program needs that Debian ships only for Linux:
# libsodium, libidn2 (with its bundled unistring), libcurl (Schannel) and brotli, from Debian's
# own source packages at the pinned versions below, with the MinGW toolchain; and GoogleTest from
# Debian's /usr/src/googletest. Static libraries only. nlohmann-json is Debian's own headers,
# copied beside them. The cache lives outside the clone:
#   ${TARNO_CACHE_WINDOWS:-~/.cache/tarno-3d-viewer/windows}/
#     <library>-<key>/     one library, keyed by its pinned version, the toolchain and its recipe
#     prefisso-<key>/      all of them together (the prefix the Windows build uses)
# Prints that prefix (alone, on the last line of stdout); a second run finds it and builds nothing.
# Needs a deb-src line for Debian 12 (prove-windows.sh adds it).
set -euo pipefail
qui=$(cd "$(dirname "$0")" && pwd)

# Pinned source packages (Debian 12).
readonly SODIUM=1.0.18-1+deb12u1
readonly IDN2=2.3.3-1
readonly CURL=7.88.1-10+deb12u15
readonly BROTLI=1.0.9-2  # decodes only the program's own packed page
readonly GTEST=1.12.1-0.2     # libgtest-dev: its /usr/src/googletest
readonly JSON=3.11.2-2        # nlohmann-json3-dev: headers and CMake files

readonly OSPITE=x86_64-w64-mingw32
readonly CC_W="$OSPITE-gcc-posix" CXX_W="$OSPITE-g++-posix"
readonly TOOLCHAIN_CMAKE="$qui/../../cmake/mingw-w64.cmake"

installata() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }
for coppia in "libgtest-dev=$GTEST" "nlohmann-json3-dev=$JSON"; do
  pacchetto=${coppia%%=*} attesa=${coppia#*=}
  if [ "$(installata "$pacchetto")" != "$attesa" ]; then
    echo "dipendenze: $pacchetto $attesa expected, found '$(installata "$pacchetto")'" >&2
    exit 1
  fi
done

toolchain="$("$CXX_W" -dumpfullversion) $(installata mingw-w64-x86-64-dev) $(installata binutils-mingw-w64-x86-64)"
base="${TARNO_CACHE_WINDOWS:-${XDG_CACHE_HOME:-$HOME/.cache}/tarno-3d-viewer/windows}"
j=${TARNO_JOBS:-2}
mkdir -p "$base"

# ---- one recipe per library: each runs in the unpacked source (or an empty folder) and installs
# into "$prefisso" ----

configura() {  # static libraries for the MinGW host
  [ -x configure ] || autoreconf -fi
  ./configure --host="$OSPITE" --prefix="$prefisso" --enable-static --disable-shared \
    CC="$CC_W" CFLAGS="-O2" "$@"
}

ricetta_libsodium() {
  configura --disable-ssp
  make -j"$j" && make install
}

ricetta_libidn2() {
  # Its own copy of the Unicode routines (unistring/) and of gnulib (gl/), built first.
  configura --disable-doc --disable-nls --without-libiconv-prefix --disable-valgrind-tests
  make -j"$j" -C gl
  make -j"$j" -C unistring
  make -j"$j" -C lib
  make -C lib install
  make install-pkgconfigDATA
}

ricetta_curl() {
  # Only HTTP(S), over Schannel: the system's own TLS and certificate store.
  configura --with-schannel --without-openssl --without-gnutls --without-libpsl --without-libidn2 \
    --without-brotli --without-zstd --without-zlib --without-nghttp2 --without-librtmp \
    --without-libssh2 --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet \
    --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher \
    --disable-mqtt --disable-ftp --disable-file --disable-manual --disable-docs
  make -j"$j" -C lib
  make -C lib install
  make -C include install
  make install-pkgconfigDATA
}

ricetta_brotli() {
  cmake -S . -B costruzione -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_CMAKE" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefisso" -DBUILD_SHARED_LIBS=OFF \
    -DBROTLI_DISABLE_TESTS=ON
  cmake --build costruzione -j"$j"
  cmake --install costruzione
  # Static archives under their usual names, as the .pc files name them.
  for l in common dec enc; do
    [ -f "$prefisso/lib/libbrotli$l-static.a" ] && mv "$prefisso/lib/libbrotli$l-static.a" "$prefisso/lib/libbrotli$l.a"
  done
  rm -f "$prefisso"/lib/*.dll.a "$prefisso"/bin/*.dll
}

ricetta_googletest() {
  cmake -S /usr/src/googletest -B costruzione -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_CMAKE" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefisso" -DBUILD_GMOCK=ON
  cmake --build costruzione -j"$j"
  cmake --install costruzione
}

ricetta_nlohmann-json() {
  mkdir -p "$prefisso/include" "$prefisso/share/cmake"
  cp -r /usr/include/nlohmann "$prefisso/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefisso/share/cmake/"
}

# costruisci NAME VERSION SOURCE: the library's own cached prefix (built now when missing).
costruisci() {
  local nome=$1 versione=$2 fonte=$3
  local chiave; chiave=$( { echo "$nome $versione $toolchain"; declare -f configura "ricetta_$nome"; } \
                          | sha256sum | cut -c1-16)
  local cartella="$base/$nome-$chiave"
  echo "$cartella/prefisso"
  [ -f "$cartella/pronto" ] && return 0
  rm -rf "$cartella"
  mkdir -p "$cartella/lavoro"
  local registro="$cartella/registro.txt" t0=$SECONDS
  echo "dipendenze: building $nome $versione (log: $registro)" >&2
  # The recipe runs with -e in force (a subshell whose status were tested with || would run
  # with -e off, and a failed step would go unnoticed).
  local stato=0
  set +e
  (
    set -e
    cd "$cartella/lavoro"
    if [ "$fonte" = debian ]; then
      apt-get source -qq --only-source "$nome=$versione"
      cd "$(find . -mindepth 1 -maxdepth 1 -type d | head -1)"
    fi
    prefisso="$cartella/prefisso"
    "ricetta_$nome"
  ) >"$registro" 2>&1
  stato=$?
  set -e
  if ((stato)); then
    echo "dipendenze: $nome failed; the end of $registro:" >&2
    tail -20 "$registro" >&2
    exit 1
  fi
  rm -rf "$cartella/lavoro"
  touch "$cartella/pronto"
  echo "dipendenze: $nome built in $((SECONDS - t0)) s" >&2
}

exec 9>"$base/.blocco"
flock 9   # one builder at a time per cache: another run waits, then finds everything ready

prefissi=()
prefissi+=("$(costruisci libsodium "$SODIUM" debian)")
prefissi+=("$(costruisci libidn2 "$IDN2" debian)")
prefissi+=("$(costruisci curl "$CURL" debian)")
prefissi+=("$(costruisci brotli "$BROTLI" debian)")
prefissi+=("$(costruisci googletest "$GTEST" locale)")
prefissi+=("$(costruisci nlohmann-json "$JSON" locale)")

# The one prefix of them all: copies, with each .pc file's prefix rewritten to it.
chiave=$(printf '%s\n' "${prefissi[@]}" | sha256sum | cut -c1-16)
unico="$base/prefisso-$chiave"
if [ ! -f "$unico/pronto" ]; then
  rm -rf "$unico"
  mkdir -p "$unico"
  for p in "${prefissi[@]}"; do
    cp -r "$p/." "$unico/"
    find "$unico/lib/pkgconfig" -name '*.pc' -exec sed -i "s|$p|$unico|g" {} + 2>/dev/null || true
  done
  touch "$unico/pronto"
fi
echo "$unico"
