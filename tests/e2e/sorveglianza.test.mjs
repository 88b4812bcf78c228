// The open model is watched: saved again by another program, it reaches the viewer once more,
// once per save, without the window coming forward and without touching the recent files; only
// the model on screen is watched.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi, premi, pausa, proprieta, xdotool,
} from './ambiente.mjs';

const visore = new Visore();
before(async () => { await avviaDesktop(); await visore.avvia(); });
after(async () => { await visore.ferma(); fermaDesktop(); });
beforeEach(async () => { await visore.reset(); });

// Longer than a reload takes after a change (800 ms of quiet, then 400 ms of equal sizes), with
// room for a loaded machine: a change that reloads nothing is judged after this.
const SILENZIO_MS = 3000;

const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');

// A small binary STL whose header carries `seme`, so that every version has its own digest.
function stl(seme) {
  const b = Buffer.alloc(84 + 50 * 4);
  b.write(`tarno ${seme}`.padEnd(80, ' '), 0, 'latin1');
  b.writeUInt32LE(4, 80);
  for (let i = 84; i < b.length; i += 4) b.writeFloatLE(((i * 7) % 13) / 10, i);
  return b;
}

// Saves `byte` as many programs do: a temporary sibling, then renamed onto the name.
function salvaConRinomina(percorso, byte) {
  const temporaneo = path.join(path.dirname(percorso), `.~${path.basename(percorso)}.tmp`);
  fs.writeFileSync(temporaneo, byte);
  fs.renameSync(temporaneo, percorso);
  return sha(byte);
}

const aperti = async () => (await visore.eventi('handleFile')).sort((a, b) => a.seq - b.seq);
const apertoN = (n) => async () => { const a = await aperti(); return a.length >= n ? a[n - 1] : null; };
async function nessunAltro(n, cosa) {
  await pausa(SILENZIO_MS);
  const a = await aperti();
  assert.equal(a.length, n, `${cosa}: ${JSON.stringify(a.slice(n).map((e) => e.nome))}`);
}

const attivaX = async () => xdotool('getactivewindow');
// Client windows from bottom to top, as the window manager stacks them.
async function pila() {
  const { stdout: testo } = await promisify(execFile)('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
  return (testo.split('#')[1] || '').split(',').map((x) => Number.parseInt(x.trim(), 16)).filter(Number.isFinite);
}

test('saved again elsewhere: one reload per save, window left behind, only the model on screen', async () => {
  const casa = new Casa();
  const cartella = path.join(casa.radice, 'modelli');
  fs.mkdirSync(path.join(cartella, 'sotto'), { recursive: true });
  const pezzo = path.join(cartella, 'pezzo.stl');
  fs.writeFileSync(pezzo, stl('v1'));
  const shell = new Shell(casa, [pezzo]);
  let altra;
  try {
    const id = Number(await shell.finestra());
    const primo = await attendi(apertoN(1), 'il modello');
    assert.equal(primo.sha256, sha(stl('v1')));
    const fileRecenti = path.join(casa.cartellaApp(), 'recenti.json');
    // Saved by the store's own thread, shortly after the opening.
    await attendi(() => fs.existsSync(fileRecenti) && JSON.parse(fs.readFileSync(fileRecenti, 'utf8')).voci[0]?.percorso === pezzo,
      'il modello nei recenti');
    const recenti = fs.readFileSync(fileRecenti);
    const recentiMtime = fs.statSync(fileRecenti).mtimeMs;

    // Another program's window in front, with the keyboard focus.
    altra = spawn('xmessage', ['-title', 'altra finestra', '-geometry', '+20+20', 'un altro programma'], { stdio: 'ignore' });
    const idAltra = Number(await attendi(async () => {
      try { return (await xdotool('search', '--onlyvisible', '--name', '^altra finestra$')).split('\n')[0]; } catch { return null; }
    }, 'la finestra di un altro programma'));
    await xdotool('windowactivate', '--sync', String(idAltra));
    await attendi(async () => Number(await attivaX()) === idAltra, 'la messa a fuoco dell’altra finestra');
    const sopra = async () => { const p = await pila(); return p.indexOf(idAltra) > p.indexOf(id); };
    assert.ok(await sopra());

    // A save through a temporary sibling renamed onto the name: exactly one reload.
    const v2 = salvaConRinomina(pezzo, stl('v2'));
    const secondo = await attendi(apertoN(2), 'la ricarica dopo il salvataggio');
    assert.equal(secondo.nome, 'pezzo.stl');
    assert.equal(secondo.sha256, v2);

    // Written in chunks less than 800 ms apart: one reload, after the last chunk has settled.
    const v3 = Buffer.concat([stl('v3'), stl('v3 bis'), stl('v3 ter')]);
    const fd = fs.openSync(pezzo, 'w');
    for (let i = 0; i < 3; i++) {
      fs.writeSync(fd, v3.subarray(i * (v3.length / 3), (i + 1) * (v3.length / 3)));
      if (i < 2) await pausa(150);
    }
    fs.closeSync(fd);
    const fineScrittura = Date.now();
    const terzo = await attendi(apertoN(3), 'la ricarica dopo la scrittura a pezzi');
    assert.equal(terzo.sha256, sha(v3));
    assert.ok(terzo.chiamata - fineScrittura >= 1100, `ricaricato ${terzo.chiamata - fineScrittura} ms dopo l’ultimo pezzo`);

    // Other files of the folder, a name that differs only in letter case, a sub-folder: nothing.
    // Truncated to 0 and left empty: nothing either.
    fs.writeFileSync(path.join(cartella, 'altro.stl'), stl('altro'));
    fs.writeFileSync(path.join(cartella, 'Pezzo.stl'), stl('maiuscolo'));
    fs.writeFileSync(path.join(cartella, 'sotto', 'pezzo.stl'), stl('sotto'));
    fs.truncateSync(pezzo, 0);
    await nessunAltro(3, 'altri file, maiuscole, sotto-cartella, file vuoto');
    // ... until the emptied file is written into (after its ten failed attempts, about 4 s).
    await pausa(2500);
    fs.writeFileSync(pezzo, stl('v4'));
    const quarto = await attendi(apertoN(4), 'la ricarica del file riempito');
    assert.equal(quarto.sha256, sha(stl('v4')));

    // Deleted: nothing; created again under the name: one reload.
    fs.rmSync(pezzo);
    await nessunAltro(4, 'file eliminato');
    fs.writeFileSync(pezzo, stl('v5'));
    const quinto = await attendi(apertoN(5), 'la ricarica del file ricreato');
    assert.equal(quinto.sha256, sha(stl('v5')));

    // None of the reloads brought the window forward, took the focus or touched the recent files.
    assert.equal(Number(await attivaX()), idAltra);
    assert.ok(await sopra(), 'la finestra della shell è salita sopra l’altra');
    assert.deepEqual(fs.readFileSync(fileRecenti), recenti);
    assert.equal(fs.statSync(fileRecenti).mtimeMs, recentiMtime);

    // A second model opened: the first one is no longer watched.
    const secondoModello = path.join(cartella, 'secondo.stl');
    fs.writeFileSync(secondoModello, stl('s1'));
    const lancio = new Shell(casa, [secondoModello]);
    assert.equal((await lancio.fine).codice, 0);
    assert.equal((await attendi(apertoN(6), 'il secondo modello')).nome, 'secondo.stl');
    salvaConRinomina(pezzo, stl('v6'));
    await nessunAltro(6, 'il primo modello salvato dopo l’apertura del secondo');
    const s2 = salvaConRinomina(secondoModello, stl('s2'));
    const settimo = await attendi(apertoN(7), 'la ricarica del secondo modello');
    assert.equal(settimo.nome, 'secondo.stl');
    assert.equal(settimo.sha256, s2);

    // A model that reaches the viewer by another road (as if dropped): nothing is watched.
    await premi(String(id), '6');
    assert.equal((await attendi(apertoN(8), 'il modello trascinato')).nome, 'trascinato.stl');
    await pausa(500);  // the bridge's nessun_percorso follows the drop
    salvaConRinomina(secondoModello, stl('s3'));
    await nessunAltro(8, 'il modello salvato dopo un’apertura per altra via');
  } finally {
    if (altra) altra.kill();
    await shell.termina();
    casa.pulisci();
  }
});

test('a 64 MiB model saved again while the window is minimised arrives with its new bytes', async () => {
  const casa = new Casa();
  const pezzo = path.join(casa.radice, 'grande.stl');
  const MIB = 1024 * 1024;
  // Random bytes (the triangle count at 80..83 zeroed, so the stand-in draws nothing).
  const versione = () => { const b = crypto.randomBytes(64 * MIB); b.writeUInt32LE(0, 80); return b; };
  const v1 = versione();
  fs.writeFileSync(pezzo, v1);
  const shell = new Shell(casa, [pezzo]);
  try {
    const id = await shell.finestra();
    const primo = await attendi(apertoN(1), 'il modello grande', 120000);
    assert.equal(primo.sha256, sha(v1));
    await xdotool('windowminimize', '--sync', id);
    assert.match(await proprieta(id, 'WM_STATE'), /Iconic/);

    const v2 = versione();
    const atteso = salvaConRinomina(pezzo, v2);
    const secondo = await attendi(apertoN(2), 'la ricarica del modello grande', 120000);
    assert.equal(secondo.nome, 'grande.stl');
    assert.equal(secondo.byte, v2.length);
    assert.equal(secondo.sha256, atteso);
    assert.match(await proprieta(id, 'WM_STATE'), /Iconic/, 'la ricarica ha riaperto la finestra');
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});
