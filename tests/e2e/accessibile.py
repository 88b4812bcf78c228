#!/usr/bin/python3
"""Reads and answers the dialogs of running programs through the desktop's accessibility bus
(AT-SPI), as a screen reader would:

  accessibile.py dialoghi              JSON: [{"programma", "ruolo", "testi": [...], "pulsanti": [...]}]
  accessibile.py premi ETICHETTA       presses the first button so labelled in a box; exit 1 if none
  accessibile.py scelta-file           JSON: the open file chooser, {"programma", "nome", "cartella",
                                       "filtri"} (the name field's text, the folder its path bar shows
                                       as current, the filter names), or null when none is on screen
  accessibile.py scelta-file-nome [NOME]
                                       puts NOME (a name or an absolute path) in the chooser's name
                                       field when given, then activates the field (as Enter would);
                                       exit 1 if there is no chooser
  accessibile.py scelta-file-annulla   presses the chooser's cancel button; exit 1 if none

Only top-level alerts, dialogs and file choosers are read (never a window's whole tree, a web
page's included). Test tooling only.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

RUOLI_BOX = {"alert", "dialog"}
RUOLI_SCELTA = {"file chooser", "dialog"}
# The cancel button of a file chooser, in the languages the tests run GTK in.
ANNULLA = {"Cancel", "Annulla", "Abbrechen", "Annuler"}


def figli(nodo):
    for i in range(nodo.get_child_count()):
        figlio = nodo.get_child_at_index(i)
        if figlio is not None:
            yield figlio


def discendenti(nodo, profondita=0, massima=12):
    if profondita > massima:
        return
    for figlio in figli(nodo):
        yield figlio
        yield from discendenti(figlio, profondita + 1, massima)


def stato(nodo, s):
    return nodo.get_state_set().contains(s)


def finestre(ruoli):
    """(program name, window) for every showing top-level window whose role is among `ruoli`."""
    desktop = Atspi.get_desktop(0)
    for programma in figli(desktop):
        try:
            for finestra in figli(programma):
                if finestra.get_role_name() in ruoli and stato(finestra, Atspi.StateType.SHOWING):
                    yield programma.get_name(), finestra
        except GLib.Error:  # the program went away meanwhile
            continue


def boxes():
    return finestre(RUOLI_BOX)


def premi_nodo(nodo):
    azione = nodo.get_action_iface()
    return bool(azione and azione.do_action(0))


# ---- the file chooser ---------------------------------------------------------------------------

def scelta():
    """The first showing file chooser: a top-level window that holds a file chooser."""
    for programma, finestra in finestre(RUOLI_SCELTA):
        if finestra.get_role_name() == "file chooser":
            return programma, finestra
        if any(n.get_role_name() == "file chooser" for n in discendenti(finestra, massima=4)):
            return programma, finestra
    return None, None


def campo_nome(finestra):
    # The save dialog's only editable single-line text on screen is the name field (the location
    # field of an open dialog is hidden until typed into).
    for n in discendenti(finestra, massima=40):
        if (n.get_role_name() == "text" and stato(n, Atspi.StateType.EDITABLE)
                and stato(n, Atspi.StateType.SHOWING) and stato(n, Atspi.StateType.SINGLE_LINE)):
            return n
    return None


def testo(nodo):
    t = nodo.get_text_iface()
    return t.get_text(0, t.get_character_count()) if t else None


def cartella(finestra):
    """The current folder from the path bar: a row of toggle buttons, one per folder, from the
    deepest shown down to the file system's root (whose label is the desktop language's), the
    current folder's checked. Answers an absolute path, or None when no path bar shows one."""
    for barra in discendenti(finestra, massima=40):
        bottoni = [c for c in figli(barra) if c.get_role_name() == "toggle button"]
        segnati = [b for b in bottoni if stato(b, Atspi.StateType.CHECKED)]
        if len(segnati) != 1:
            continue
        # From the root (the last button, its label not a folder's name) up to the current one.
        parti = []
        if not stato(bottoni[-1], Atspi.StateType.CHECKED):
            for b in reversed(bottoni[:-1]):
                parti.append(b.get_name())
                if stato(b, Atspi.StateType.CHECKED):
                    break
        return "/" + "/".join(parti)
    return None


def filtri(finestra):
    nomi = []
    for combo in (n for n in discendenti(finestra, massima=40) if n.get_role_name() == "combo box"):
        nomi.extend(m.get_name() for m in discendenti(combo, massima=4) if m.get_role_name() == "menu item")
    return nomi


def main():
    comando, argomenti = (sys.argv[1], sys.argv[2:]) if len(sys.argv) > 1 else (None, [])
    if comando == "dialoghi" and not argomenti:
        uscita = []
        for programma, box in boxes():
            nodi = list(discendenti(box))
            uscita.append({
                "programma": programma,
                "ruolo": box.get_role_name(),
                "testi": [n.get_name() for n in nodi if n.get_role_name() == "label" and n.get_name()],
                "pulsanti": [n.get_name() for n in nodi if n.get_role_name() == "push button"],
            })
        print(json.dumps(uscita, ensure_ascii=False))
        return 0
    if comando == "premi" and len(argomenti) == 1:
        for _, box in boxes():
            for n in discendenti(box):
                if n.get_role_name() == "push button" and n.get_name() == argomenti[0]:
                    return 0 if premi_nodo(n) else 1
        return 1
    if comando == "scelta-file" and not argomenti:
        programma, finestra = scelta()
        if finestra is None:
            print("null")
            return 0
        campo = campo_nome(finestra)
        print(json.dumps({
            "programma": programma,
            "nome": testo(campo) if campo else None,
            "cartella": cartella(finestra),
            "filtri": filtri(finestra),
        }, ensure_ascii=False))
        return 0
    if comando == "scelta-file-nome" and len(argomenti) <= 1:
        _, finestra = scelta()
        campo = campo_nome(finestra) if finestra else None
        if campo is None:
            return 1
        if argomenti:
            campo.get_editable_text_iface().set_text_contents(argomenti[0])
        return 0 if premi_nodo(campo) else 1
    if comando == "scelta-file-annulla" and not argomenti:
        _, finestra = scelta()
        if finestra is None:
            return 1
        for n in discendenti(finestra, massima=40):
            if n.get_role_name() == "push button" and n.get_name() in ANNULLA and stato(n, Atspi.StateType.SHOWING):
                return 0 if premi_nodo(n) else 1
        return 1
    print(__doc__, file=sys.stderr)
    return 2


sys.exit(main())
