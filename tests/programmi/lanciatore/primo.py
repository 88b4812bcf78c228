#!/usr/bin/env python3
"""Stands in for the running shell on the session bus (python3-gi):

  primo.py ID REGISTRO STATO

owns ID as a GApplication that handles command lines; prints "pronto" once it does. Each command
line handed over by a later launch appends one JSON line to REGISTRO, {argomenti, cartella, dati}
(the platform data but for the working folder), and is answered with the exit status STATO; with
STATO "fine", the process ends at the first one instead, unanswered (a shell closing just then).
"""
import json
import os
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio  # noqa: E402

identificatore, registro, stato = sys.argv[1], sys.argv[2], sys.argv[3]
app = Gio.Application(application_id=identificatore, flags=Gio.ApplicationFlags.HANDLES_COMMAND_LINE)
primo = True


def testo(v):
    return v.decode('utf-8', 'surrogateescape').rstrip('\0') if isinstance(v, (bytes, bytearray)) else v


def riga_di_comando(_app, riga):
    global primo
    if primo:  # this process's own
        primo = False
        app.hold()
        print('pronto', flush=True)
        return 0
    dati = {k: testo(v) for k, v in riga.get_platform_data().unpack().items()}
    with open(registro, 'a', encoding='utf-8') as f:
        f.write(json.dumps({'argomenti': [testo(a) for a in riga.get_arguments()],
                            'cartella': testo(riga.get_cwd()),
                            'dati': {k: v for k, v in dati.items() if k != 'cwd'}}) + '\n')
    if stato == 'fine':
        os._exit(0)
    return int(stato)


app.connect('command-line', riga_di_comando)
sys.exit(app.run([sys.argv[0]]))
