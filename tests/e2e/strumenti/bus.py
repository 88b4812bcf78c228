#!/usr/bin/python3
"""A listener on the session bus for the end-to-end tests: it owns org.freedesktop.Notifications
(a stand-in notification service) and watches the com.canonical.Unity.LauncherEntry signals.

Prints one JSON object per line on stdout: {"tipo": "pronto"} once the name is owned, then
  {"tipo": "notifica", "app", "titolo", "corpo", "voce"}   for each Notify call (voce: the
                                                           desktop-entry hint)
  {"tipo": "lanciatore", "voce", "progress", "visibile"}   for each Update signal
Runs until killed. Test tooling only.
"""
import json
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

INTERFACCIA = '''
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
'''

ultimo_id = 0


def scrivi(evento):
    sys.stdout.write(json.dumps(evento) + '\n')
    sys.stdout.flush()


def chiamata(bus, mittente, percorso, interfaccia, metodo, parametri, invocazione):
    global ultimo_id
    if metodo == 'GetCapabilities':
        invocazione.return_value(GLib.Variant('(as)', (['body', 'actions'],)))
    elif metodo == 'GetServerInformation':
        invocazione.return_value(GLib.Variant('(ssss)', ('prova', 'tarno', '1', '1.2')))
    elif metodo == 'CloseNotification':
        invocazione.return_value(None)
    elif metodo == 'Notify':
        app, _sostituisce, _icona, titolo, corpo, _azioni, suggerimenti, _scadenza = parametri.unpack()
        ultimo_id += 1
        scrivi({'tipo': 'notifica', 'app': app, 'titolo': titolo, 'corpo': corpo,
                'voce': suggerimenti.get('desktop-entry')})
        invocazione.return_value(GLib.Variant('(u)', (ultimo_id,)))


def segnale(bus, mittente, percorso, interfaccia, nome, parametri):
    voce, proprieta = parametri.unpack()
    scrivi({'tipo': 'lanciatore', 'voce': voce, 'progress': proprieta.get('progress'),
            'visibile': proprieta.get('progress-visible')})


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    nodo = Gio.DBusNodeInfo.new_for_xml(INTERFACCIA)
    bus.register_object('/org/freedesktop/Notifications', nodo.interfaces[0], chiamata, None, None)
    bus.signal_subscribe(None, 'com.canonical.Unity.LauncherEntry', 'Update', None, None,
                         Gio.DBusSignalFlags.NONE, segnale)
    ciclo = GLib.MainLoop()

    def preso(*_):
        scrivi({'tipo': 'pronto'})

    def perso(*_):
        sys.stderr.write('nome org.freedesktop.Notifications non ottenuto\n')
        ciclo.quit()
        sys.exit(1)

    Gio.bus_own_name_on_connection(bus, 'org.freedesktop.Notifications', Gio.BusNameOwnerFlags.NONE, preso, perso)
    ciclo.run()


if __name__ == '__main__':
    main()
