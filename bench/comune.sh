# Sourced by the esegui.sh of each benchmark, from the repository's root: runs a benchmark script
# in a private X server with a session D-Bus.
#
# Where the system allows it, everything runs in a network namespace of its own (loopback only),
# so the stand-in viewer's fixed ports never clash with a test run on the same machine: the
# calling esegui.sh is started again inside it, with the same arguments.

# esegui_banco SCRIPT.mjs [ARGUMENTS...]
esegui_banco() {
  local script="$1"
  shift
  if [ -z "${TARNO_BANCO_RETE:-}" ] && command -v ip >/dev/null && unshare --net true 2>/dev/null; then
    exec env TARNO_BANCO_RETE=privata unshare --net -- \
      bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
  fi
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node "$script" "$@"
}
