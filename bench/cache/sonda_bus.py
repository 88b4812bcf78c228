#!/usr/bin/env python3
"""How quickly the shell's UI thread answers, seen from outside: calls org.gtk.Actions.List on the
application's exported actions (answered by the shell's main loop) one at a time, 16 ms after the
previous answer, until stdin closes. Prints one line per answered call: the epoch milliseconds at
which it was sent and answered. Calls made before the application is on the bus are not printed.

  sonda_bus.py NAME PATH
"""
import sys
import threading
import time

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

nome, percorso = sys.argv[1], sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
fine = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), fine.set()), daemon=True).start()
while not fine.is_set():
    inviato = time.time() * 1000
    try:
        bus.call_sync(nome, percorso, 'org.gtk.Actions', 'List', None, None, Gio.DBusCallFlags.NONE, 60000, None)
        print(f'{inviato:.1f} {time.time() * 1000:.1f}', flush=True)
    except GLib.Error:
        pass
    fine.wait(0.016)
