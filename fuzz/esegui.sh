#!/usr/bin/env bash
# Builds a fuzz target with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer,
# fuzzes it for a bounded time, and prints executions and findings.
#
#   fuzz/esegui.sh [SECONDS] [TARGET]      (default 60 s, target "url")
#
# Targets: "url", the URL parser; "aggiornamenti", the updater's readers (minisign public keys and
# signature files, the release manifest).
#
# The compiler is Debian's clang-16 with libc++ 16: clang-14 cannot compile std::expected from
# libstdc++ 12, and g++ has no libFuzzer. libFuzzer's runtime is built against libstdc++, so
# that is linked too (by file name: clang turns -lstdc++ into -lc++ under -stdlib=libc++).
# Needs: apt-get install clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev, and
# python3 and minisign for the seed corpora. Not part of the CMake build or of CI.
#
# Writes build/fuzz/ (the binaries), fuzz/corpus-TARGET/ (the corpus, kept between runs) and
# fuzz/risultati-TARGET/ (inputs that failed); both fuzz folders are ignored by git.
set -euo pipefail

secondi="${1:-60}"
obiettivo="${2:-url}"
if ! [[ "$secondi" =~ ^[0-9]+$ ]] || [ "$secondi" -lt 1 ] || ! [[ "$obiettivo" =~ ^(url|aggiornamenti)$ ]]; then
  echo "uso: $0 [secondi] [url|aggiornamenti]" >&2
  exit 2
fi

radice="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dati_wpt="$radice/../shared/wpt/urltestdata.json"
costruzione="$radice/build/fuzz"
corpus="$radice/fuzz/corpus-$obiettivo"
risultati="$radice/fuzz/risultati-$obiettivo"
runtime=/usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a

# Debian's packages for the fuzz build, installed when missing.
pacchetti=(clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev python3 pkg-config libidn2-dev
           libsodium-dev nlohmann-json3-dev minisign)
mancanti=()
for p in "${pacchetti[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || mancanti+=("$p")
done
if ((${#mancanti[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${mancanti[@]}"
fi
for strumento in clang++-16 python3 pkg-config minisign; do
  command -v "$strumento" >/dev/null || {
    echo "manca $strumento (apt-get install clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev python3 minisign)" >&2
    exit 1
  }
done
[ -f "$runtime" ] || { echo "manca libFuzzer: apt-get install libclang-rt-16-dev" >&2; exit 1; }

# 1. Build.
mkdir -p "$costruzione" "$risultati"
opzioni=(-std=c++2b -stdlib=libc++ -O1 -g -fno-omit-frame-pointer
         -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
binario="$costruzione/fuzz_$obiettivo"
if [ "$obiettivo" = url ]; then
  clang++-16 "${opzioni[@]}" -I "$radice/nucleo/url/include" $(pkg-config --cflags libidn2) \
    "$radice"/nucleo/url/src/*.cpp "$radice/fuzz/obiettivo_url.cpp" \
    $(pkg-config --libs libidn2) -l:libstdc++.so.6 -o "$binario"
else
  clang++-16 "${opzioni[@]}" -I "$radice/nucleo/updates/include" $(pkg-config --cflags libsodium) \
    "$radice"/nucleo/updates/src/{firma,manifesto,versione}.cpp "$radice/fuzz/obiettivo_aggiornamenti.cpp" \
    $(pkg-config --libs libsodium) -l:libstdc++.so.6 -o "$binario"
fi

# 2. Seeds, the first time.
if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
  mkdir -p "$corpus"
  if [ "$obiettivo" = aggiornamenti ]; then
    # A key, signatures of both kinds made by minisign itself, and manifests carrying them.
    semi=$(mktemp -d)
    trap 'rm -rf -- "$semi"' EXIT
    minisign -G -W -p "$semi/k.pub" -s "$semi/k.key" >/dev/null
    printf 'pacchetto' > "$semi/p"
    minisign -S -s "$semi/k.key" -m "$semi/p" -x "$semi/h.minisig" -t 'versione 1.2.0' >/dev/null
    minisign -S -l -s "$semi/k.key" -m "$semi/p" -x "$semi/l.minisig" >/dev/null
    cp "$semi/k.pub" "$corpus/chiave-file"
    sed -n 2p "$semi/k.pub" > "$corpus/chiave-riga"
    cp "$semi/h.minisig" "$corpus/firma-prehash"
    cp "$semi/l.minisig" "$corpus/firma-legacy"
    python3 - "$semi" "$corpus" <<'PY'
import json, pathlib, sys
semi, corpus = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for nome in ("h", "l"):
    m = {"version": "1.2.0", "notes": "",
         "platforms": {"linux-x86_64": {"url": "https://www.tarno.example/p.tar.gz",
                                        "signature": (semi / f"{nome}.minisig").read_text()},
                       "windows-x86_64": {"url": "https://www.tarno.example/p.exe", "signature": ""}}}
    (corpus / f"manifesto-{nome}").write_text(json.dumps(m))
(corpus / "versione").write_text("1.10.0")
PY
  elif [ -f "$dati_wpt" ]; then
    python3 - "$dati_wpt" "$corpus" <<'PY'
import json, pathlib, sys
casi = [c for c in json.load(open(sys.argv[1], encoding="utf-8")) if isinstance(c, dict)]
cartella = pathlib.Path(sys.argv[2])
for i, c in enumerate(casi):
    testo = c["input"] if not c.get("base") else c["base"] + "\n" + c["input"]
    (cartella / f"caso-{i:04d}").write_bytes(testo.encode("utf-8", "surrogatepass"))
PY
  else
    printf 'https://www.tarno.example/viewer-3d/viewer?desktop=1#m' > "$corpus/visore"
    printf 'https://www.tarno.example/viewer-3d/\n../x/./y?q#f' > "$corpus/relativo"
  fi
fi
echo "corpus iniziale: $(ls "$corpus" | wc -l) ingressi"

# 3. Fuzz. The first finding stops the run; its input lands in $risultati.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
registro="$costruzione/fuzz.log"
esito=0
"$binario" -max_total_time="$secondi" -print_final_stats=1 -max_len=4096 \
  -dict="$radice/fuzz/$obiettivo.dict" -artifact_prefix="$risultati/" "$corpus" > "$registro" 2>&1 || esito=$?

# 4. Figures and findings.
valore() { sed -n "s/^stat::$1: *//p" "$registro" | tail -1; }
echo "durata: $secondi s richiesti"
echo "esecuzioni: $(valore number_of_executed_units) ($(valore average_exec_per_sec) al secondo)"
echo "nuovi ingressi nel corpus: $(valore new_units_added), corpus finale: $(ls "$corpus" | wc -l)"
echo "memoria massima: $(valore peak_rss_mb) MB"
reperti=$(find "$risultati" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
echo "reperti: $reperti"
if [ "$esito" -ne 0 ] || [ "$reperti" -ne 0 ]; then
  grep -E -A25 '==ERROR|runtime error|^href|^components|SUMMARY' "$registro" | head -60
  echo "riproduci con: $binario FILE  (i reperti sono in $risultati)"
  exit 1
fi
