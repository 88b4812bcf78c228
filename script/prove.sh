#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian 12 machine, installing what they need:
#   1. unit tests (GoogleTest through CTest), against real files in temporary folders;
#   2. page-script tests (Node's test runner) in Debian's Chromium and in WebKitGTK (through its
#      WebDriver, under Xvfb): bridge script, startup page; and the stand-in viewer's own tests;
#   3. end-to-end tests: the real shell under Xvfb with a session D-Bus and a window manager,
#      against the stand-in viewer over HTTPS on loopback; then a part of them with the shell as
#      a client of a headless Weston (a Wayland session).
# Ends with one line "prove: N passed, N failed" and a non-zero status when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash script/installa.sh || exit 1
bash script/compila.sh || exit 1
registri=build/prove
mkdir -p "$registri"

passati=0 falliti=0 esito=0

conta_ctest() {  # "100% tests passed, 0 tests failed out of 57"
  local riga; riga=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
  [ -n "$riga" ] || { falliti=$((falliti + 1)); return; }
  local f t; f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$riga")
  t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$riga")
  passati=$((passati + t - f)); falliti=$((falliti + f))
}
conta_node() {  # "# pass 12" / "# fail 0"
  local p f
  p=$(grep -E '^# pass [0-9]+' "$1" | tail -1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$1" | tail -1 | awk '{print $3}')
  [ -n "$p" ] || { falliti=$((falliti + 1)); return; }
  passati=$((passati + p)); falliti=$((falliti + ${f:-0}))
}

echo "== unità"
ctest --preset prova -j2 2>&1 | tee "$registri/unita.log"
((${PIPESTATUS[0]})) && esito=1
conta_ctest "$registri/unita.log"

echo "== pagine"
node --test --test-concurrency=2 tests/pagine/ strumenti/visore-prova/prove/ 2>&1 | tee "$registri/pagine.log"
((${PIPESTATUS[0]})) && esito=1
conta_node "$registri/pagine.log"

echo "== pagine in WebKitGTK"
TARNO_MOTORE=webkit xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=2 tests/pagine/ 2>&1 | tee "$registri/pagine-webkit.log"
((${PIPESTATUS[0]})) && esito=1
conta_node "$registri/pagine-webkit.log"

echo "== da capo a fondo"
WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  node --test --test-concurrency=1 tests/e2e/ >"$registri/e2e.log" 2>"$registri/e2e.err"
((${?})) && esito=1
grep -E '^(not )?ok |^# (tests|pass|fail)' "$registri/e2e.log"
grep -B2 -A12 '^not ok' "$registri/e2e.log" | head -200
conta_node "$registri/e2e.log"

echo "== da capo a fondo sotto Wayland (Weston senza schermo)"
dbus-run-session -- node --test --test-concurrency=1 tests/e2e-wayland/ \
  >"$registri/e2e-wayland.log" 2>"$registri/e2e-wayland.err"
((${?})) && esito=1
grep -E '^(not )?ok |^# (tests|pass|fail)' "$registri/e2e-wayland.log"
grep -B2 -A12 '^not ok' "$registri/e2e-wayland.log" | grep -v '^\[' | head -100
conta_node "$registri/e2e-wayland.log"

echo "prove: $passati passed, $falliti failed"
((falliti)) && esito=1
exit $esito
