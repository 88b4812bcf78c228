// A model opened from the system reaches the viewer: launch arguments, second launches, the
// extension and path rules, the too-large notice, the automatic quote.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi, finestre, premi, pausa, tutteLeFinestre, chiudi,
} from './ambiente.mjs';

const visore = new Visore();
before(async () => { await avviaDesktop(); await visore.avvia(); });
after(async () => { await visore.ferma(); fermaDesktop(); });
beforeEach(async () => { await visore.reset(); });

// A small binary STL with some distinct bytes, so that every model has its own digest.
function modello(cartella, nome, seme = nome) {
  const triangoli = 12;
  const b = Buffer.alloc(84 + 50 * triangoli);
  b.write(`tarno ${seme}`.padEnd(80, ' '), 0, 'latin1');
  b.writeUInt32LE(triangoli, 80);
  for (let t = 0; t < triangoli; t++) {
    for (let v = 0; v < 12; v++) b.writeFloatLE(((t * 7 + v * 3) % 11) / 10, 84 + t * 50 + v * 4);
  }
  const p = path.join(cartella, nome);
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, b);
  return { percorso: p, sha256: crypto.createHash('sha256').update(b).digest('hex'), byte: b.length };
}

const aperti = async () => (await visore.eventi('handleFile')).sort((a, b) => a.seq - b.seq);
const apertoN = (n) => async () => { const a = await aperti(); return a.length >= n ? a[n - 1] : null; };

test('launch arguments, second launches and the path rules bring the right files, in order', async () => {
  const casa = new Casa();
  const dati = path.join(casa.radice, 'modelli');
  const primo = modello(dati, 'primo.stl');
  const secondo = modello(dati, 'secondo.stl');
  const relativo = modello(path.join(casa.radice, 'altrove'), 'sotto/relativo.stl');
  const spazio = modello(dati, 'a b.stl');
  const maiuscolo = modello(dati, 'MODEL.STEP');
  fs.writeFileSync(path.join(dati, 'x.stp.bak'), 'x');
  fs.writeFileSync(path.join(dati, '.stl'), 'x');
  fs.mkdirSync(path.join(dati, 'cartella.stl'));
  const shell = new Shell(casa, [primo.percorso, secondo.percorso]);
  try {
    // Two files in one launch: the second wins, the first is never shown.
    await shell.finestra();
    const a1 = await attendi(apertoN(1), 'il primo modello');
    assert.equal(a1.nome, 'secondo.stl');
    assert.equal(a1.sha256, secondo.sha256);
    assert.equal(a1.byte, secondo.byte);
    // The page fetched it: it is now the first recent file (saved by the store's own thread).
    const fileRecenti = path.join(casa.cartellaApp(), 'recenti.json');
    await attendi(() => JSON.parse(fs.readFileSync(fileRecenti, 'utf8')).voci[0]?.percorso === secondo.percorso,
      'il secondo file primo dei recenti');

    const lancia = async (argomenti, cwd) => {
      const s = new Shell(casa, argomenti, { cwd });
      const esito = await Promise.race([s.fine, pausa(15000).then(() => null)]);
      assert.ok(esito && esito.codice === 0, `second launch ${argomenti.join(' ')} ended with ${JSON.stringify(esito)}`);
    };
    // A relative path is resolved against the second launch's own folder.
    await lancia(['sotto/relativo.stl'], path.join(casa.radice, 'altrove'));
    const a2 = await attendi(apertoN(2), 'il modello relativo');
    assert.equal(a2.sha256, relativo.sha256);
    // A file URL with an escaped space.
    await lancia([pathToFileURL(spazio.percorso).href]);
    const a3 = await attendi(apertoN(3), 'il modello da URL');
    assert.equal(a3.nome, 'a b.stl');
    assert.equal(a3.sha256, spazio.sha256);
    // Nothing acceptable, or nothing at all: no file reaches the viewer, still one window.
    await lancia([path.join(dati, 'x.stp.bak'), path.join(dati, '.stl'), path.join(dati, 'cartella.stl'),
      path.join(dati, 'manca.stl'), '--quota']);
    await lancia([]);
    await pausa(2000);
    assert.equal((await aperti()).length, 3);
    assert.equal((await finestre()).length, 1);
    // Upper-case extension.
    await lancia([maiuscolo.percorso]);
    const a4 = await attendi(apertoN(4), 'MODEL.STEP');
    assert.equal(a4.nome, 'MODEL.STEP');
    assert.equal(a4.sha256, maiuscolo.sha256);
    assert.equal(primo.sha256 !== a4.sha256, true);
    assert.equal((await aperti()).some((e) => e.nome === 'primo.stl'), false);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('a relative path at the first launch is remembered whole, with its launch\'s folder', async () => {
  const casa = new Casa();
  const dati = path.join(casa.radice, 'modelli');
  const pezzo = modello(dati, 'pezzo.stl');
  const shell = new Shell(casa, ['pezzo.stl'], { cwd: dati });
  try {
    await shell.finestra();
    const a1 = await attendi(apertoN(1), 'il modello relativo');
    assert.equal(a1.sha256, pezzo.sha256);
    const fileRecenti = path.join(casa.cartellaApp(), 'recenti.json');
    const voci = await attendi(() => { const v = JSON.parse(fs.readFileSync(fileRecenti, 'utf8')).voci; return v.length && v; }, 'i recenti scritti');
    assert.deepEqual(voci.map((v) => v.percorso), [pezzo.percorso]);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

// Random bytes with an empty STL header (no triangles to draw), over the 8 MiB the shell answers
// in memory: it leaves the file on disk and the engine reads it.
function modelloGrande(cartella, nome, byte) {
  const b = crypto.randomBytes(byte);
  b.fill(0, 80, 84);
  const p = path.join(cartella, nome);
  fs.mkdirSync(cartella, { recursive: true });
  fs.writeFileSync(p, b);
  return { percorso: p, sha256: crypto.createHash('sha256').update(b).digest('hex'), byte };
}

test('a model over 8 MiB comes from disk with its exact bytes; the viewer\'s own input still gets the dialog', async () => {
  const casa = new Casa();
  const dati = path.join(casa.radice, 'modelli');
  const grande = modelloGrande(dati, 'grande.stl', 24 * 1024 * 1024 + 5);
  const altro = modelloGrande(dati, 'altro.stl', 9 * 1024 * 1024);
  const shell = new Shell(casa, [grande.percorso]);
  try {
    const id = await shell.finestra();
    const a1 = await attendi(apertoN(1), 'il modello grande', 30000);
    assert.deepEqual([a1.nome, a1.byte, a1.sha256, a1.mime], ['grande.stl', grande.byte, grande.sha256, 'application/octet-stream']);
    // Its bytes were already in the page, read there by the shell's extension.
    assert.equal(a1.letti, true);
    const log = (await visore.eventi('log')).find((e) => e.msg === 'file ritirato dal guscio');
    assert.equal(log.dati.byte, grande.byte);
    // A second one in the same window, by a second launch.
    const s = new Shell(casa, [altro.percorso]);
    assert.equal((await s.fine).codice, 0);
    const a2 = await attendi(apertoN(2), 'il secondo modello grande', 30000);
    assert.deepEqual([a2.nome, a2.sha256, a2.letti], ['altro.stl', altro.sha256, true]);
    const fileRecenti = path.join(casa.cartellaApp(), 'recenti.json');
    await attendi(() => JSON.stringify(JSON.parse(fs.readFileSync(fileRecenti, 'utf8')).voci.map((v) => v.percorso))
      === JSON.stringify([altro.percorso, grande.percorso]), 'i due modelli grandi nei recenti');

    // The viewer's own open button (a real key press): a real dialog opens, nothing is chosen for it.
    const prima = await tutteLeFinestre();
    await premi(id, '5');
    await attendi(async () => (await visore.eventi('tasto')).some((e) => e.tasto === '5'), 'il tasto 5');
    const dialogo = await attendi(async () => (await tutteLeFinestre()).find((w) => !prima.includes(w)), 'la finestra di dialogo');
    await chiudi(dialogo);
    await attendi(async () => !(await tutteLeFinestre()).includes(dialogo), 'il dialogo chiuso');
    await pausa(500);
    assert.equal((await aperti()).length, 2);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('a file over 1 GiB is refused with the viewer\'s error notice', async () => {
  const casa = new Casa();
  const grande = path.join(casa.radice, 'enorme.stl');
  fs.writeFileSync(grande, '');
  fs.truncateSync(grande, 1024 * 1024 * 1024 + 1);  // sparse
  const shell = new Shell(casa, [grande]);
  try {
    await shell.finestra();
    const avviso = await attendi(async () => (await visore.eventi('toast')).find((e) => e.kind === 'error'), 'l\'avviso di file troppo grande');
    assert.ok(avviso);
    await pausa(1000);
    assert.equal((await aperti()).length, 0);
    const log = (await visore.eventi('log')).find((e) => e.msg === 'file dal sistema operativo non ritirato');
    assert.match(log.dati.motivo, /troppo-grande/);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('--quota opens the model and presses the quote button once a price shows', async () => {
  const casa = new Casa();
  const m = modello(path.join(casa.radice, 'modelli'), 'staffa.stl');
  await visore.scenario({ prezzo_dopo_ms: 1000 });
  const shell = new Shell(casa, ['--quota', m.percorso]);
  try {
    await shell.finestra();
    const aperto = await attendi(apertoN(1), 'il modello');
    assert.equal(aperto.nome, 'staffa.stl');
    await attendi(async () => (await visore.eventi('quota'))[0], 'il clic sul preventivo', 20000);
    const log = (await visore.eventi('log')).find((e) => e.msg === 'quota dal tasto destro');
    assert.equal(log.dati.conPrezzo, true);
    await pausa(1500);
    assert.equal((await visore.eventi('quota')).length, 1);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});
