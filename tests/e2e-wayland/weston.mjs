// A Wayland session for the end-to-end tests: Debian's Weston on its headless backend (no
// screen, no input devices), with a runtime folder and socket of its own. The shell under test
// runs as a Wayland client of it (GDK_BACKEND=wayland, no DISPLAY) and logs its side of the
// protocol (WAYLAND_DEBUG=client), which the tests read.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { attendi } from '../e2e/ambiente.mjs';

export class Weston {
  async avvia() {
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('bus di sessione assente: eseguire sotto dbus-run-session');
    this.runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'tarno-wayland-'));
    fs.chmodSync(this.runtime, 0o700);
    this.registro = path.join(this.runtime, 'weston.log');
    this.processo = spawn('weston', ['--backend=headless-backend.so', '--use-pixman', '--socket=wayland-tarno',
      '--width=1600', '--height=1000', '--idle-time=0', `--log=${this.registro}`], {
      env: { ...process.env, XDG_RUNTIME_DIR: this.runtime, WAYLAND_DISPLAY: '', DISPLAY: '' }, stdio: 'ignore',
    });
    this.fine = new Promise((r) => this.processo.once('exit', r));
    await attendi(() => fs.existsSync(path.join(this.runtime, 'wayland-tarno')), 'il socket di Weston', 15000);
  }
  // What a client of this session needs in its environment.
  env() {
    return {
      XDG_RUNTIME_DIR: this.runtime, WAYLAND_DISPLAY: 'wayland-tarno', GDK_BACKEND: 'wayland', DISPLAY: '',
      WAYLAND_DEBUG: 'client',
    };
  }
  async ferma() {
    if (!this.processo) return;
    if (this.processo.exitCode === null) this.processo.kill('SIGTERM');
    await this.fine;
    fs.rmSync(this.runtime, { recursive: true, force: true });
  }
}

// The requests a client sent on its toplevel windows, from its WAYLAND_DEBUG log:
// [{richiesta: 'set_app_id', argomenti: '"x"'}, …] in order.
export function richiesteFinestra(registro) {
  const esito = [];
  for (const m of registro.matchAll(/ -> (xdg_toplevel|xdg_surface)@\d+\.(\w+)\((.*)\)$/gm))
    esito.push({ oggetto: m[1], richiesta: m[2], argomenti: m[3] });
  return esito;
}
