// The release archive installed for one user in a fresh private home, used as a file manager
// would: the desktop knows the shell as the application of the model types, a double click
// (gio open, xdg-open) starts the installed shell or hands the file to the running one, the
// quote entry starts the automatic quote, the window's class is the entry's, and uninstalling
// takes away exactly what the install put there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { Visore, RADICE, avviaDesktop, fermaDesktop, attendi, finestre, proprieta, chiudi, pausa } from './ambiente.mjs';

const esegui = promisify(execFile);
const visore = new Visore();
const BUILD = path.join(RADICE, 'build/prova');
const ID = 'example.tarno.viewer.prova';

before(async () => {
  await avviaDesktop();
  await visore.avvia();
  // The archive as the build makes it from the test preset (it talks to the stand-in viewer).
  await esegui('cmake', ['--build', BUILD, '--target', 'pacchetto'], { maxBuffer: 1 << 24 });
});
after(async () => { await visore.ferma(); fermaDesktop(); });

// Every path under `radice` with its kind and, for a link, its target.
function elenco(radice) {
  const voci = new Map();
  const visita = (cartella) => {
    for (const nome of fs.readdirSync(cartella)) {
      const p = path.join(cartella, nome);
      const s = fs.lstatSync(p);
      const tipo = s.isSymbolicLink() ? `link ${fs.readlinkSync(p)}` : s.isDirectory() ? 'cartella' : 'file';
      voci.set(path.relative(radice, p), tipo);
      if (s.isDirectory() && !s.isSymbolicLink()) visita(p);
    }
  };
  visita(radice);
  return voci;
}

function modello(cartella, nome, testa) {
  const b = Buffer.concat([Buffer.from(testa, 'latin1'), crypto.randomBytes(600)]);
  if (nome.endsWith('.stl')) b.writeUInt32LE(12, 80);  // a binary STL: 80-byte header, 12 triangles
  const p = path.join(cartella, nome);
  fs.writeFileSync(p, b);
  return { percorso: p, sha256: crypto.createHash('sha256').update(b).digest('hex') };
}

test('installed per user: double click, second file, quote entry, window class, uninstall', { timeout: 240000 }, async () => {
  const radice = fs.mkdtempSync(path.join(os.tmpdir(), 'tarno-installa-'));
  const casa = path.join(radice, 'casa');
  fs.mkdirSync(casa);
  // A fresh private home: no XDG folder of this machine's user, the system's data folders.
  const env = { ...process.env, HOME: casa, XDG_DATA_DIRS: '/usr/local/share:/usr/share', LANGUAGE: 'it', LANG: 'C.UTF-8' };
  for (const v of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_CURRENT_DESKTOP', 'DESKTOP_SESSION', 'XDG_STATE_HOME']) delete env[v];
  const comando = (prog, argomenti) => esegui(prog, argomenti, { env, cwd: casa });
  // What a file manager does: start the program and go on. The shell it may start inherits no
  // pipe of ours (a pipe held open by it would keep the call waiting until the shell ends).
  const apri = (prog, argomenti) => new Promise((risolvi, rifiuta) => {
    const p = spawn(prog, argomenti, { env, cwd: casa, stdio: 'ignore' });
    p.once('error', rifiuta);
    p.once('exit', (codice) => (codice === 0 ? risolvi() : rifiuta(new Error(`${prog} ${argomenti.join(' ')}: ${codice}`))));
  });
  const dati = path.join(casa, '.local/share');
  const app = path.join(dati, ID);
  let pid = null;
  try {
    const archivio = fs.readdirSync(path.join(BUILD, 'pacchetto')).find((f) => /^tarno-3d-viewer-.*-linux-x86_64\.tar\.gz$/.test(f));
    assert.ok(archivio, 'archivio assente');
    const sorgente = path.join(radice, 'scaricato');
    fs.mkdirSync(sorgente);
    await esegui('tar', ['xzf', path.join(BUILD, 'pacchetto', archivio), '-C', sorgente]);
    const pacchetto = path.join(sorgente, archivio.replace(/\.tar\.gz$/, ''));

    const prima = elenco(casa);
    await comando(path.join(pacchetto, 'installa'), []);
    const installato = elenco(casa);

    // The desktop's answer for every type the entry lists.
    const voce = fs.readFileSync(path.join(dati, 'applications', `${ID}.desktop`), 'utf8');
    const tipi = voce.match(/^MimeType=(.*)$/m)[1].split(';').filter(Boolean);
    assert.ok(tipi.includes('model/step') && tipi.includes('model/stl'));
    for (const t of tipi) {
      const { stdout } = await esegui('gio', ['mime', t], { env: { ...env, LANGUAGE: 'C', LC_ALL: 'C.UTF-8' } });
      assert.match(stdout, new RegExp(`^Default application for “${t.replace('+', '\\+')}”: ${ID}\\.desktop$`, 'm'), stdout);
    }

    // A double click on staffa.step: the installed shell starts and the viewer gets its bytes.
    await visore.reset();
    const modelli = path.join(casa, 'Documenti');
    fs.mkdirSync(modelli);
    const staffa = modello(modelli, 'staffa.step', 'ISO-10303-21;\nHEADER;\n');
    await apri('gio', ['open', staffa.percorso]);
    const finestra = await attendi(async () => (await finestre())[0], 'la finestra della shell installata');
    pid = Number((await proprieta(finestra, '_NET_WM_PID')).match(/= (\d+)/)[1]);
    // The whole shell of the installed version, started by its command through the launcher link.
    const versione = path.join(app, 'versioni', fs.readdirSync(path.join(app, 'versioni'))[0]);
    assert.equal(fs.realpathSync(`/proc/${pid}/exe`), fs.realpathSync(path.join(versione, 'lib/x86_64-linux-gnu/tarno-3d-viewer/tarno-3d-viewer')));
    assert.equal(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0], path.join(app, 'tarno-3d-viewer'));
    const aperti = async () => (await visore.eventi('handleFile')).sort((a, b) => a.seq - b.seq);
    const primo = await attendi(async () => (await aperti())[0], 'staffa.step nel visore');
    assert.equal(primo.nome, 'staffa.step');
    assert.equal(primo.sha256, staffa.sha256);

    // The window's class is the one the entry names, so the launcher groups them.
    const classe = (await proprieta(finestra, 'WM_CLASS')).match(/= "(.*)", "(.*)"/);
    assert.equal(classe[2], voce.match(/^StartupWMClass=(.*)$/m)[1]);

    // A second model through xdg-open goes to the running instance.
    const pezzo = modello(modelli, 'pezzo.stl', 'pezzo'.padEnd(80, ' '));
    await apri('xdg-open', [pezzo.percorso]);
    const secondo = await attendi(async () => (await aperti())[1], 'pezzo.stl nel visore');
    assert.equal(secondo.nome, 'pezzo.stl');
    assert.equal(secondo.sha256, pezzo.sha256);

    // "Chiedi un preventivo" on a model: opened, then the quote button pressed by itself.
    await visore.scenario({ prezzo_dopo_ms: 500 });
    const ruota = modello(modelli, 'ruota.stl', 'ruota'.padEnd(80, ' '));
    await apri('gio', ['launch', path.join(dati, 'applications', `${ID}.quota.desktop`), ruota.percorso]);
    const terzo = await attendi(async () => (await aperti())[2], 'ruota.stl nel visore');
    assert.equal(terzo.sha256, ruota.sha256);
    const quota = await attendi(async () => (await visore.eventi('quota'))[0], 'il clic sul preventivo', 20000);
    assert.equal(quota.nome, 'ruota.stl');
    assert.deepEqual(await finestre(), [finestra]);

    await chiudi(finestra);
    await attendi(() => !fs.existsSync(`/proc/${pid}`), 'la fine della shell', 15000);
    pid = null;

    // Uninstall: everything the install added goes; what the shell itself wrote while in use
    // (recent files, window state, caches) stays, and so does everything that was there before.
    const usato = elenco(casa);
    await comando(path.join(app, 'corrente/disinstalla'), []);
    const dopo = elenco(casa);
    const atteso = new Map(prima);
    for (const [p, t] of usato) {
      if (installato.has(p)) continue;
      atteso.set(p, t);
      for (let su = path.dirname(p); su !== '.'; su = path.dirname(su)) atteso.set(su, 'cartella');
    }
    assert.deepEqual([...dopo].sort(), [...atteso].sort());
    assert.ok(![...dopo.keys()].some((p) => p.includes(ID) && p.startsWith('.local/share')), [...dopo.keys()].join('\n'));
  } finally {
    if (pid) try { process.kill(pid, 'SIGKILL'); } catch {}
    fs.rmSync(radice, { recursive: true, force: true });
  }
});
