#!/usr/bin/env python3
"""Helpers of the end-to-end tests that speak D-Bus and accessibility (python3-gi):

  menu NAME PATH            the application's exported menu bar, as JSON
  azioni NAME PATH          its exported actions: {name: enabled}
  attiva NAME PATH ID       activates the action "menu" with ID, as a desktop shell would
  gestore-file LOG          a stand-in file manager: owns org.freedesktop.FileManager1 and appends
                            the URIs of every ShowItems call to LOG, one a line; prints "pronto"
  finestre PROGRAMMA        the accessible windows of PROGRAMMA: [{nome, ruolo, testi}] as JSON
"""
import json
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def chiama(nome, percorso, interfaccia, metodo, argomenti, tipo=None):
    return bus().call_sync(nome, percorso, interfaccia, metodo, argomenti,
                           GLib.VariantType.new(tipo) if tipo else None,
                           Gio.DBusCallFlags.NONE, 5000, None).unpack()


def menu(nome, percorso):
    # org.gtk.Menus: subscribe to group 0, then to every group its links name, until none is new.
    gruppi, visti, attesi = {}, set(), [0]
    while attesi:
        nuovi = [g for g in attesi if g not in visti]
        visti.update(nuovi)
        attesi = []
        if not nuovi:
            break
        (righe,) = chiama(nome, percorso, 'org.gtk.Menus', 'Start', GLib.Variant('(au)', (nuovi,)),
                          '(a(uuaa{sv}))')
        for gruppo, numero, voci in righe:
            gruppi[(gruppo, numero)] = voci
            for voce in voci:
                for chiave in (':section', ':submenu'):
                    if chiave in voce:
                        attesi.append(voce[chiave][0])
    chiama(nome, percorso, 'org.gtk.Menus', 'End', GLib.Variant('(au)', (sorted(visti),)))

    def albero(gruppo, numero):
        esito = []
        for voce in gruppi.get((gruppo, numero), []):
            if ':section' in voce:
                if esito:
                    esito.append({'separatore': True})
                esito.extend(albero(*voce[':section']))
                continue
            v = {'etichetta': voce.get('label')}
            if 'action' in voce:
                v['azione'] = voce['action']
            if 'target' in voce:
                v['id'] = voce['target']
            if ':submenu' in voce:
                v['voci'] = albero(*voce[':submenu'])
            esito.append(v)
        return esito

    return albero(0, 0)


def azioni(nome, percorso):
    (descrizioni,) = chiama(nome, percorso, 'org.gtk.Actions', 'DescribeAll', None, '(a{s(bgav)})')
    return {n: d[0] for n, d in descrizioni.items()}


def attiva(nome, percorso, ident):
    chiama(nome, percorso, 'org.gtk.Actions', 'Activate',
           GLib.Variant('(sava{sv})', ('menu', [GLib.Variant('s', ident)], {})))


INTERFACCIA_FM = """
<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


def gestore_file(registro):
    connessione = bus()
    nodo = Gio.DBusNodeInfo.new_for_xml(INTERFACCIA_FM)

    def metodo(_c, _mittente, _percorso, _interfaccia, nome_metodo, parametri, invocazione):
        uri, _avvio = parametri.unpack()
        with open(registro, 'a', encoding='utf-8') as f:
            for u in uri:
                f.write(f'{nome_metodo} {u}\n')
        invocazione.return_value(None)

    connessione.register_object('/org/freedesktop/FileManager1', nodo.interfaces[0], metodo, None, None)
    ciclo = GLib.MainLoop()
    Gio.bus_own_name_on_connection(connessione, 'org.freedesktop.FileManager1', Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print('pronto', flush=True), lambda *_: ciclo.quit())
    ciclo.run()


def finestre(programma):
    gi.require_version('Atspi', '2.0')
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    esito = []

    def testi(nodo, profondita=0):
        raccolti = []
        if profondita > 12:
            return raccolti
        try:
            if nodo.get_role() in (Atspi.Role.LABEL, Atspi.Role.PUSH_BUTTON) and nodo.get_name():
                raccolti.append(nodo.get_name())
            for i in range(nodo.get_child_count()):
                figlio = nodo.get_child_at_index(i)
                if figlio is not None:
                    raccolti.extend(testi(figlio, profondita + 1))
        except GLib.Error:
            pass
        return raccolti

    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != programma:
            continue
        for j in range(app.get_child_count()):
            f = app.get_child_at_index(j)
            if f is None:
                continue
            esito.append({'nome': f.get_name(), 'ruolo': f.get_role_name(), 'testi': testi(f)})
    return esito


def main():
    comando, *arg = sys.argv[1:]
    if comando == 'menu':
        print(json.dumps(menu(*arg), ensure_ascii=False))
    elif comando == 'azioni':
        print(json.dumps(azioni(*arg)))
    elif comando == 'attiva':
        attiva(*arg)
    elif comando == 'gestore-file':
        gestore_file(*arg)
    elif comando == 'finestre':
        print(json.dumps(finestre(*arg), ensure_ascii=False))
    else:
        sys.exit(f'comando sconosciuto: {comando}')


if __name__ == '__main__':
    main()
