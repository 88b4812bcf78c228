#!/usr/bin/env bash
# prova.sh CASO: one case of the command's launcher (see CMakeLists.txt), on a private session bus.
# The launcher is copied into a tree of its own, with a stand-in for the whole shell at its place
# (finta_shell records how it was started), so each case sees which of the two things happened.
set -euo pipefail
caso=$1
id=$TARNO_IDENTIFICATORE
T=$(mktemp -d)
primo=
trap '[ -n "$primo" ] && kill "$primo" 2>/dev/null; rm -rf "$T"' EXIT

fallisci() { echo "FALLITO: $*" >&2; exit 1; }
uguali() {  # atteso, ottenuto, cosa
  [ "$1" == "$2" ] || fallisci "$3: atteso «$1», ottenuto «$2»"
}

albero=$T/albero
lanciatore=$albero/bin/tarno-3d-viewer
finta=$albero/bin/$TARNO_SHELL_RELATIVA
mkdir -p "$(dirname "$lanciatore")" "$(dirname "$finta")"
cp "$TARNO_LANCIATORE" "$lanciatore"
cp "$TARNO_FINTA_SHELL" "$finta"
export TARNO_REGISTRO_AVVII=$T/avvii
cartella="$T/cartella con spazio è"
mkdir -p "$cartella"
cd "$cartella"
unset DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN

# Starts the stand-in running instance under NOME, answering STATO to every command line handed
# over.
avvia_primo() {  # NOME STATO
  /usr/bin/python3 "$TARNO_PRIMO" "$1" "$T/consegne" "$2" >"$T/primo.out" &
  primo=$!
  for _ in $(seq 100); do grep -q pronto "$T/primo.out" && return; sleep 0.1; done
  fallisci "il finto primo non è pronto"
}

case $caso in

consegna)
  # While an instance runs, the launcher hands over what the whole shell's own later launch hands
  # over (arguments, folder, start-up notice, nothing else), ends with the status the instance
  # answers, and starts nothing.
  avvia_primo "$id" 7
  argomenti=("modello uno.stl" --quota "àè.step" "")
  for ambiente in "" "DESKTOP_STARTUP_ID=avvio-1_TIME42" "DESKTOP_STARTUP_ID=" "XDG_ACTIVATION_TOKEN=gettone"; do
    for programma in "$lanciatore" "$TARNO_SHELL"; do
      stato=0
      env $ambiente bash -c 'exec -a tarno-3d-viewer "$@"' _ "$programma" "${argomenti[@]}" 2>"$T/errori" || stato=$?
      uguali 7 "$stato" "stato di $programma con «$ambiente» ($(cat "$T/errori"))"
    done
    [ "$(wc -l <"$T/consegne")" -eq 2 ] || fallisci "consegne con «$ambiente»: $(cat "$T/consegne")"
    uguali "$(sed -n 2p "$T/consegne")" "$(sed -n 1p "$T/consegne")" "consegna del lanciatore con «$ambiente»"
    if [ "$ambiente" = "DESKTOP_STARTUP_ID=avvio-1_TIME42" ]; then
      # shellcheck disable=SC2016
      /usr/bin/python3 -c '
import json, sys
r = json.loads(open(sys.argv[1], encoding="utf-8").readline())
atteso = {"argomenti": ["tarno-3d-viewer", "modello uno.stl", "--quota", "àè.step", ""],
          "cartella": sys.argv[2], "dati": {"options": {}, "desktop-startup-id": "avvio-1_TIME42"}}
sys.exit(0 if r == atteso else "consegna: atteso %r, ottenuto %r" % (atteso, r))
' "$T/consegne" "$cartella" || fallisci "consegna"
    fi
    rm "$T/consegne"
  done
  [ ! -e "$TARNO_REGISTRO_AVVII" ] || fallisci "avviata la shell intera: $(cat "$TARNO_REGISTRO_AVVII")"
  ;;

avvio)
  # Nothing runs (an instance under another name does not count): the launcher becomes the
  # whole shell with its own arguments, argv[0] as the user gave it (through a link, by name on
  # PATH), folder and environment; the shell's status is the launch's.
  avvia_primo altro.nome 7
  ln -s "$lanciatore" "$T/collegamento"
  stato=0
  DESKTOP_STARTUP_ID=avvio-2 "$T/collegamento" "a b" --quota || stato=$?
  uguali 9 "$stato" "stato"
  stato=0
  PATH=$albero/bin:$PATH tarno-3d-viewer uno || stato=$?
  uguali 9 "$stato" "stato per nome"
  uguali "$T/collegamento	a b	--quota	$cartella	avvio-2
tarno-3d-viewer	uno	$cartella	-" "$(cat "$TARNO_REGISTRO_AVVII")" "avvii"
  [ ! -e "$T/consegne" ] || fallisci "consegnato all'altro nome: $(cat "$T/consegne")"
  # Without the whole shell: a failed start-up that says what is missing.
  rm "$finta"
  stato=0
  "$lanciatore" 2>"$T/errori" || stato=$?
  uguali 101 "$stato" "stato senza la shell intera"
  grep -qF "$(realpath -m "$finta")" "$T/errori" || fallisci "messaggio: $(cat "$T/errori")"
  ;;

primo_finito)
  # The running instance ends while the command line is being handed over, unanswered: nobody
  # took it, so the launcher becomes the whole shell with the same command line instead of
  # losing it.
  avvia_primo "$id" fine
  stato=0
  DESKTOP_STARTUP_ID=avvio-3 "$lanciatore" "modello due.stl" 2>"$T/errori" || stato=$?
  uguali 9 "$stato" "stato ($(cat "$T/errori"))"
  [ "$(wc -l <"$T/consegne")" -eq 1 ] || fallisci "consegne: $(cat "$T/consegne")"
  uguali "$lanciatore	modello due.stl	$cartella	avvio-3" "$(cat "$TARNO_REGISTRO_AVVII")" "avvii"
  # An instance that answers 1 and keeps running keeps the launch's status, and nothing starts.
  rm "$TARNO_REGISTRO_AVVII" "$T/consegne"
  wait "$primo" || true
  avvia_primo "$id" 1
  stato=0
  "$lanciatore" uno 2>"$T/errori" || stato=$?
  uguali 1 "$stato" "stato di una risposta 1 ($(cat "$T/errori"))"
  [ ! -e "$TARNO_REGISTRO_AVVII" ] || fallisci "avviata la shell intera: $(cat "$TARNO_REGISTRO_AVVII")"
  ;;

librerie)
  # A later launch loads GIO and the C/C++ run-time, nothing of the toolkit or the web engine.
  mapfile -t necessarie < <(readelf -d "$TARNO_LANCIATORE" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  ((${#necessarie[@]})) || fallisci "readelf non elenca librerie"
  for so in "${necessarie[@]}"; do
    case $so in
      libgio-2.0.so.* | libgobject-2.0.so.* | libglib-2.0.so.* | libstdc++.so.* | libm.so.* | libgcc_s.so.* | libc.so.*) ;;
      *) fallisci "il lanciatore carica $so" ;;
    esac
  done
  ;;

*) fallisci "caso sconosciuto: $caso" ;;
esac
echo "ok: $caso"
