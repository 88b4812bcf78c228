// The end-to-end harness: the real shell binary in a real X server (the caller runs the tests
// under xvfb-run and dbus-run-session), a window manager, and the stand-in viewer over HTTPS
// on loopback. Each launch gets its own XDG folders, so a test starts from a new user account
// unless it reuses a previous launch's home on purpose.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

const esegui = promisify(execFile);
export const RADICE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BINARIO = process.env.TARNO_BINARIO || path.join(RADICE, 'build/prova/bin/tarno-3d-viewer');
// The whole shell, which the command's launcher (BINARIO) starts from the build's private
// library folder when no shell runs yet.
export function shellIntera() {
  const libreria = path.join(path.dirname(BINARIO), '..', 'lib');
  return path.join(libreria, fs.readdirSync(libreria)[0], 'tarno-3d-viewer', 'tarno-3d-viewer');
}
export const BASE = 'https://localhost:8443/viewer-3d';
export const TITOLO = 'Tarno 3D Viewer';
// The test build's identifier: the program name the shell gives itself (the Wayland app id, the
// accessible application's name) and the name of its folders and desktop entry.
export const IDENTIFICATORE = 'example.tarno.viewer.prova';
const TLS = path.join(RADICE, 'build/tls');

export const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `prova` until it returns a true value; fails with `cosa` after `ms`.
export async function attendi(prova, cosa, ms = 60000) {
  const fine = Date.now() + ms;
  let ultimo;
  while (Date.now() < fine) {
    try {
      ultimo = await prova();
      if (ultimo) return ultimo;
    } catch (e) {
      ultimo = e;
    }
    await pausa(150);
  }
  throw new Error(`tempo scaduto in attesa di: ${cosa} (ultimo: ${ultimo instanceof Error ? ultimo.message : JSON.stringify(ultimo)})`);
}

// ---- the stand-in viewer -------------------------------------------------------------------

async function richiesta(metodo, indirizzo, corpo) {
  const { default: https } = await import('node:https');
  return new Promise((risolvi, rifiuta) => {
    const req = https.request(indirizzo, {
      method: metodo, ca: fs.readFileSync(path.join(TLS, 'visore.pem')),
      headers: corpo === undefined ? {} : { 'content-type': 'application/json' },
    }, (res) => {
      let dati = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { dati += d; });
      res.on('end', () => risolvi({ stato: res.statusCode, testo: dati }));
    });
    req.on('error', rifiuta);
    req.end(corpo === undefined ? undefined : JSON.stringify(corpo));
  });
}

export class Visore {
  async avvia() {
    await esegui('bash', [path.join(RADICE, 'strumenti/visore-prova/certificato.sh'), TLS]);
    this.processo = spawn('node', [path.join(RADICE, 'strumenti/visore-prova/server.mjs'),
      '--cert', path.join(TLS, 'visore.pem'), '--chiave', path.join(TLS, 'visore.key'),
      '--ponte', path.join(RADICE, 'build/prova/web/ponte.js')], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((risolvi, rifiuta) => {
      let uscita = '';
      this.processo.stdout.on('data', (d) => {
        uscita += d;
        if (uscita.includes('pronto')) risolvi();
      });
      this.processo.on('exit', (c) => rifiuta(new Error(`visore di prova uscito: ${c}`)));
    });
  }
  async ferma() {
    if (!this.processo) return;
    this.processo.kill('SIGTERM');
    await new Promise((r) => this.processo.once('exit', r));
  }
  async reset() { await richiesta('POST', 'https://localhost:8443/__prova/reset'); }
  async salute(modo) {
    const r = await richiesta('POST', `https://localhost:8443/__prova/salute?modo=${modo}`);
    if (r.stato !== 200 && r.stato !== 204) throw new Error(`salute ${modo}: ${r.stato} ${r.testo}`);
  }
  async scenario(opzioni) {
    const r = await richiesta('POST', 'https://localhost:8443/__prova/scenario', opzioni);
    if (r.stato !== 200 && r.stato !== 204) throw new Error(`scenario: ${r.stato} ${r.testo}`);
  }
  async eventi(tipo) {
    const r = await richiesta('GET', 'https://localhost:8443/__prova/eventi');
    const tutti = JSON.parse(r.testo);
    return tipo ? tutti.filter((e) => e.tipo === tipo) : tutti;
  }
}

// ---- the desktop -----------------------------------------------------------------------------

let wm;
// A window manager, so that maximising, closing and geometry behave as on a desktop.
export async function avviaDesktop() {
  if (!process.env.DISPLAY) throw new Error('DISPLAY assente: eseguire sotto xvfb-run');
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('bus di sessione assente: eseguire sotto dbus-run-session');
  wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await pausa(500);
}
export function fermaDesktop() { if (wm) wm.kill(); }

export async function xdotool(...argomenti) {
  const { stdout } = await esegui('xdotool', argomenti);
  return stdout.trim();
}

// Visible top-level windows titled like the shell's.
export async function finestre() {
  try {
    const out = await xdotool('search', '--onlyvisible', '--name', `^${TITOLO}$`);
    return out ? out.split('\n') : [];
  } catch { return []; }  // xdotool exits 1 when nothing matches
}

// Real key presses (XTEST) into the window, which gets the focus first: pages see them as the
// user's own gestures.
export async function premi(id, ...tasti) {
  await xdotool('windowactivate', '--sync', id).catch(() => {});
  await xdotool('windowfocus', '--sync', id).catch(() => {});
  await pausa(200);
  for (const tasto of tasti) {
    await xdotool('key', '--clearmodifiers', tasto);
    await pausa(100);
  }
}

// Every visible top-level window, of any program (dialogs included).
export async function tutteLeFinestre() {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', '.')).split('\n').filter(Boolean);
  } catch { return []; }
}

// Asks the window manager to close a window, as its close button would.
export async function chiudi(id) {
  await esegui('wmctrl', ['-i', '-c', `0x${Number(id).toString(16)}`]);
}

export async function proprieta(id, nome) {
  const { stdout } = await esegui('xprop', ['-id', id, nome]);
  return stdout;
}

export async function geometria(id) {
  const out = await xdotool('getwindowgeometry', '--shell', id);
  const g = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: +g.X, y: +g.Y, larghezza: +g.WIDTH, altezza: +g.HEIGHT };
}

// The message boxes on screen, read through the desktop's accessibility bus as a screen reader
// reads them: [{programma, testi: [label texts], pulsanti: [button labels]}].
const ACCESSIBILE = path.join(RADICE, 'tests/e2e/accessibile.py');
export async function boxAperti() {
  const { stdout } = await esegui('/usr/bin/python3', [ACCESSIBILE, 'dialoghi']);
  return JSON.parse(stdout);
}
// Presses the button labelled `etichetta` in a message box on screen; false when there is none.
export async function premiNelBox(etichetta) {
  try {
    await esegui('/usr/bin/python3', [ACCESSIBILE, 'premi', etichetta]);
    return true;
  } catch { return false; }
}

// The file chooser on screen, read through the accessibility bus: {programma, nome (the name
// field's text), cartella (the folder its path bar shows as current), filtri (filter names)}, or
// null when there is none.
export async function sceltaFile() {
  const { stdout } = await esegui('/usr/bin/python3', [ACCESSIBILE, 'scelta-file']);
  return JSON.parse(stdout);
}
// Puts `nome` (a name or an absolute path; none: the proposal stays) in the chooser's name field
// and activates it, as Enter would; false when no chooser is on screen.
export async function confermaSceltaFile(nome) {
  try {
    await esegui('/usr/bin/python3', [ACCESSIBILE, 'scelta-file-nome', ...(nome === undefined ? [] : [nome])]);
    return true;
  } catch { return false; }
}
// Presses the chooser's cancel button; false when no chooser is on screen.
export async function annullaSceltaFile() {
  try {
    await esegui('/usr/bin/python3', [ACCESSIBILE, 'scelta-file-annulla']);
    return true;
  } catch { return false; }
}

// A per-launch user account: XDG folders and a default browser that records what it is given.
export class Casa {
  constructor() {
    this.radice = fs.mkdtempSync(path.join(os.tmpdir(), 'tarno-e2e-'));
    this.config = path.join(this.radice, 'config');
    this.cache = path.join(this.radice, 'cache');
    this.dati = path.join(this.radice, 'dati');
    this.browserLog = path.join(this.radice, 'browser.log');
    for (const d of [this.config, this.cache, path.join(this.dati, 'applications')]) fs.mkdirSync(d, { recursive: true });
    const script = path.join(this.radice, 'browser.sh');
    fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.browserLog}'\n`, { mode: 0o755 });
    fs.writeFileSync(path.join(this.dati, 'applications', 'browser-prova.desktop'),
      `[Desktop Entry]\nType=Application\nName=Browser di prova\nExec=${script} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n');
    fs.writeFileSync(path.join(this.config, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/https=browser-prova.desktop\nx-scheme-handler/http=browser-prova.desktop\n');
  }
  env(extra = {}) {
    return {
      ...process.env,
      XDG_CONFIG_HOME: this.config, XDG_CACHE_HOME: this.cache, XDG_DATA_HOME: this.dati,
      LANGUAGE: 'it', LANG: 'C.UTF-8',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      ...extra,
    };
  }
  aperturaBrowser() {
    try { return fs.readFileSync(this.browserLog, 'utf8').split('\n').filter(Boolean); } catch { return []; }
  }
  cartellaApp() { return path.join(this.config, IDENTIFICATORE); }
  // Retries while a folder is found not empty: a process that already ended may have left a
  // last file being written as the removal ran.
  pulisci() { fs.rmSync(this.radice, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 }); }
}

// The process `radice` and all its descendants, from /proc (root first).
export function discendenti(radice) {
  const figli = new Map();
  for (const voce of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(voce)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${voce}/stat`, 'utf8');
      const padre = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!figli.has(padre)) figli.set(padre, []);
      figli.get(padre).push(Number(voce));
    } catch { /* gone meanwhile */ }
  }
  const tutti = [radice];
  for (let i = 0; i < tutti.length; i++) tutti.push(...(figli.get(tutti[i]) || []));
  return tutti;
}

// Whether a process still runs (a zombie nobody reaped counts as ended).
function vivo(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch { return false; }
}

// One run of the shell binary.
export class Shell {
  constructor(casa, argomenti = [], { cwd, env, binario = BINARIO } = {}) {
    this.uscita = '';
    this.processo = spawn(binario, argomenti, { cwd: cwd || casa.radice, env: casa.env(env), stdio: ['ignore', 'pipe', 'pipe'] });
    this.processo.stdout.on('data', (d) => { this.uscita += d; });
    this.processo.stderr.on('data', (d) => { this.uscita += d; });
    this.fine = new Promise((r) => this.processo.once('exit', (codice, segnale) => r({ codice, segnale })));
  }
  async finestra() {
    return attendi(async () => (await finestre())[0], 'finestra visibile');
  }
  // Ends the shell and then waits for the engine's processes it started: they outlive it for a
  // moment and may still write into the run's folders; any left after 5 s are killed.
  async termina() {
    const figli = this.processo.pid ? discendenti(this.processo.pid).slice(1) : [];
    if (this.processo.exitCode === null && this.processo.signalCode === null) this.processo.kill('SIGTERM');
    const esito = await Promise.race([this.fine, pausa(10000).then(() => null)]);
    if (!esito) { this.processo.kill('SIGKILL'); await this.fine; }
    const vivi = () => figli.filter(vivo);
    for (let i = 0; i < 100 && vivi().length; i++) await pausa(50);
    for (const pid of vivi()) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone meanwhile */ } }
  }
}
