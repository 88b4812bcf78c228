#!/usr/bin/python3
# Reads and presses the message boxes of running programs through the desktop's accessibility
# bus (AT-SPI), as a screen reader would:
#   accessibile.py dialoghi            -> JSON: [{"programma", "testi": [...], "pulsanti": [...]}]
#   accessibile.py premi ETICHETTA     -> presses the first button so labelled in a box; exit 1 if none
# Only top-level alerts and dialogs are read (never a window's whole tree, a web page's included).
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

RUOLI_BOX = {"alert", "dialog"}


def figli(nodo):
    for i in range(nodo.get_child_count()):
        figlio = nodo.get_child_at_index(i)
        if figlio is not None:
            yield figlio


def discendenti(nodo, profondita=0):
    if profondita > 12:
        return
    for figlio in figli(nodo):
        yield figlio
        yield from discendenti(figlio, profondita + 1)


def boxes():
    desktop = Atspi.get_desktop(0)
    for programma in figli(desktop):
        for finestra in figli(programma):
            if finestra.get_role_name() in RUOLI_BOX and finestra.get_state_set().contains(Atspi.StateType.SHOWING):
                yield programma.get_name(), finestra


def main():
    if sys.argv[1:2] == ["dialoghi"]:
        uscita = []
        for programma, box in boxes():
            nodi = list(discendenti(box))
            uscita.append({
                "programma": programma,
                "testi": [n.get_name() for n in nodi if n.get_role_name() == "label" and n.get_name()],
                "pulsanti": [n.get_name() for n in nodi if n.get_role_name() == "push button"],
            })
        print(json.dumps(uscita, ensure_ascii=False))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "premi":
        for _, box in boxes():
            for n in discendenti(box):
                if n.get_role_name() == "push button" and n.get_name() == sys.argv[2]:
                    azione = n.get_action_iface()
                    return 0 if azione and azione.do_action(0) else 1
        return 1
    print(__doc__ if __doc__ else "uso: accessibile.py dialoghi | premi ETICHETTA", file=sys.stderr)
    return 2


sys.exit(main())
