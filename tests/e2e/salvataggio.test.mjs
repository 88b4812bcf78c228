// Saving what the viewer exported: the stand-in's keys 7 (STL) and 8 (3MF) hand bytes to the
// shell's save; the real save dialog is read and answered through the accessibility bus, as a
// screen reader would; the files on disk are checked byte for byte. One shell for all cases.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi, premi, boxAperti, premiNelBox,
  sceltaFile, confermaSceltaFile, annullaSceltaFile, IDENTIFICATORE,
} from './ambiente.mjs';

const esegui = promisify(execFile);
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');
const ANNULLA = new Set(['Cancel', 'Annulla', 'Abbrechen', 'Annuler']);

// A binary STL of two triangles whose header carries `seme`: the stand-in's export of it (a zero
// header) has other bytes, so a reload of the exported version is told from the original.
function stl(seme) {
  const b = Buffer.alloc(84 + 50 * 2);
  b.write(`tarno ${seme}`.padEnd(80, ' '), 0, 'latin1');
  b.writeUInt32LE(2, 80);
  const v = [0, 0, 0, 20, 0, 0, 0, 20, 0, 20, 0, 0, 20, 20, 0, 0, 20, 0];
  for (let t = 0; t < 2; t++) for (let k = 0; k < 9; k++) b.writeFloatLE(v[t * 9 + k], 84 + 50 * t + 12 + 4 * k);
  return b;
}

// Makes `file` impossible to replace for the user the shell runs as: the immutable attribute (root
// ignores permission bits), else, for an ordinary user, read-only permission bits. Answers how,
// or why it cannot.
async function blocca(file) {
  try {
    await esegui('chattr', ['+i', file]);
    return { modo: 'chattr' };
  } catch (e) {
    if (process.getuid() !== 0) {
      fs.chmodSync(file, 0o444);
      return { modo: 'permessi' };
    }
    return { saltato: `chattr +i non riuscito come root (${String(e.stderr || e.message).trim()}): nessun modo di rendere il file non scrivibile` };
  }
}
async function sblocca(file, blocco) {
  if (blocco?.modo === 'chattr') await esegui('chattr', ['-i', file]);
  if (blocco?.modo === 'permessi') fs.chmodSync(file, 0o644);
}

const visore = new Visore();
let casa;
let shell;
let id;
let modelli;
let pezzo;
let altro;
let blocco;

// The events of the stand-in page load `pagina`, in the page's own order, once every event it
// sent up to the one `prova` finds has arrived (requests may overtake each other).
async function fino(prova, cosa) {
  return attendi(async () => {
    const tutti = await visore.eventi();
    const e = tutti.find(prova);
    if (!e) return null;
    const suoi = tutti.filter((x) => x.pagina === e.pagina).sort((a, b) => a.seq - b.seq);
    return suoi.length >= e.seq && suoi[e.seq - 1].seq === e.seq ? { evento: e, prima: suoi.slice(0, e.seq - 1) } : null;
  }, cosa);
}
let esportazioni = 0;
// Presses an export key and waits for the save dialog it opens.
async function esporta(tasto) {
  esportazioni += 1;
  await premi(id, tasto);
  return attendi(sceltaFile, `il dialogo di salvataggio (tasto ${tasto})`);
}
// The answer the page got for the last export (exports run one after the other), with the page's
// events before it.
async function esito() {
  const n = esportazioni;
  const ultimo = await attendi(async () => {
    const tutti = await visore.eventi('esportato');
    assert.ok(tutti.length <= n, `${tutti.length} esportazioni registrate, ${n} fatte`);
    return tutti.length === n ? tutti.sort((a, b) => a.ts - b.ts)[n - 1] : null;
  }, 'l\'esito dell\'esportazione');
  return fino((e) => e.tipo === 'esportato' && e.pagina === ultimo.pagina && e.seq === ultimo.seq, 'gli eventi prima dell\'esito');
}
// Confirms the dialog with `nome`; with `sostituisci`, the replace question must come and is
// answered yes. Answers the question's texts.
async function salva(nome, { sostituisci = false } = {}) {
  assert.ok(await confermaSceltaFile(nome), 'nome confermato');
  if (!sostituisci) return null;
  const domanda = await attendi(async () => (await boxAperti()).find((b) => b.ruolo === 'alert'), 'la domanda di sostituzione');
  const si = domanda.pulsanti.find((p) => !ANNULLA.has(p));
  assert.ok(await premiNelBox(si), `pulsante ${si}`);
  return domanda.testi;
}
const chiuso = async () => (await sceltaFile()) === null && !(await boxAperti()).some((b) => b.ruolo === 'alert');
const elenco = () => fs.readdirSync(modelli).sort();
const toast = (eventi) => eventi.filter((e) => e.tipo === 'toast').map((e) => [e.testo, e.kind]);

describe('saving an exported model through the real save dialog', () => {
  before(async () => {
    await avviaDesktop();
    await visore.avvia();
    await visore.reset();
    casa = new Casa();
    modelli = path.join(casa.radice, 'modelli');
    fs.mkdirSync(modelli);
    pezzo = path.join(modelli, 'pezzo.stl');
    altro = path.join(modelli, 'altro.stl');
    fs.writeFileSync(pezzo, stl('pezzo'));
    fs.writeFileSync(altro, stl('altro'));
    shell = new Shell(casa, [pezzo]);
    id = await shell.finestra();
    await attendi(async () => (await visore.eventi('disegnato')).some((e) => e.nome === 'pezzo.stl' && e.disegnato), 'il modello disegnato');
  });
  after(async () => {
    if (altro) await sblocca(altro, blocco).catch(() => {});
    await shell?.termina();
    casa?.pulisci();
    await visore.ferma();
    fermaDesktop();
  });

  // A case that failed half way leaves no dialog behind for the next one.
  afterEach(async () => {
    for (let i = 0; i < 20 && !(await chiuso()); i++) {
      for (const b of (await boxAperti()).filter((x) => x.ruolo === 'alert')) {
        const no = b.pulsanti.find((p) => ANNULLA.has(p));
        if (no) await premiNelBox(no);
      }
      await annullaSceltaFile();
      await new Promise((r) => setTimeout(r, 250));
    }
  });

  test('over the watched model: its folder and name proposed, replacing asked, the exact bytes written and reloaded', async (t) => {
    const [caricata] = await visore.eventi('caricata');
    t.diagnostic(caricata.memoria ? 'bytes written from the page\'s process (shell extension)' : 'bytes sent as the request body');
    const recenti = fs.readFileSync(path.join(casa.cartellaApp(), 'recenti.json'));
    const dialogo = await esporta('7');
    assert.deepEqual(dialogo, { programma: IDENTIFICATORE, nome: 'pezzo.stl', cartella: modelli, filtri: ['STL'] });
    const domanda = await salva(undefined, { sostituisci: true });
    assert.ok(domanda.some((t) => t.includes('pezzo.stl')), JSON.stringify(domanda));
    const { evento, prima } = await esito();
    assert.deepEqual([evento.via, evento.esito], ['ponte', true]);
    const scritto = fs.readFileSync(pezzo);
    assert.equal(evento.byte, 84 + 50 * 2, 'the two triangles on screen');
    assert.equal(scritto.length, evento.byte);
    assert.equal(sha(scritto), evento.sha256);
    assert.notEqual(evento.sha256, sha(stl('pezzo')));
    assert.deepEqual(toast(prima).at(-1), ['File salvato.', 'success']);
    assert.deepEqual(elenco(), ['altro.stl', 'pezzo.stl'], 'no temporary file left');
    // The watcher hands the new version to the viewer, and the recent files stay as they were.
    const ricaricato = await attendi(async () => (await visore.eventi('handleFile')).find((e) => e.sha256 === evento.sha256),
      'il modello salvato di nuovo nel visore');
    assert.equal(ricaricato.nome, 'pezzo.stl');
    assert.deepEqual(fs.readFileSync(path.join(casa.cartellaApp(), 'recenti.json')), recenti);
    await attendi(chiuso, 'il dialogo chiuso');
  });

  test('a new 3MF file beside the model: no question, the exact bytes, nothing else written', async () => {
    const dialogo = await esporta('8');
    assert.deepEqual(dialogo, { programma: IDENTIFICATORE, nome: 'pezzo.3mf', cartella: modelli, filtri: ['3MF'] });
    await salva();
    const { evento, prima } = await esito();
    assert.deepEqual([evento.via, evento.esito], ['ponte', true]);
    const scritto = fs.readFileSync(path.join(modelli, 'pezzo.3mf'));
    assert.equal(sha(scritto), evento.sha256);
    assert.equal(scritto.length, evento.byte);
    assert.equal(scritto.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
    assert.deepEqual(toast(prima).at(-1), ['File salvato.', 'success']);
    assert.deepEqual(elenco(), ['altro.stl', 'pezzo.3mf', 'pezzo.stl']);
    await attendi(chiuso, 'il dialogo chiuso');
  });

  test('cancelled: the page gets false, no notice, nothing written', async () => {
    const prima = elenco();
    const contenuto = fs.readFileSync(pezzo);
    await esporta('7');
    const toastPrima = toast(await visore.eventi()).length;
    assert.ok(await annullaSceltaFile(), 'annulla premuto');
    const { evento } = await esito();
    assert.deepEqual([evento.via, evento.esito], ['ponte', false]);
    assert.equal(toast(await visore.eventi()).length, toastPrima, 'no notice for a cancelled save');
    assert.deepEqual(elenco(), prima);
    assert.deepEqual(fs.readFileSync(pezzo), contenuto);
    await attendi(chiuso, 'il dialogo chiuso');
  });

  test('a dialog left open over a minute: the bytes the page handed over are still written', async (t) => {
    const [caricata] = await visore.eventi('caricata');
    t.diagnostic(caricata.memoria ? 'bytes deposited in the page\'s process' : 'bytes sent as the request body');
    const nuovo = path.join(modelli, 'lungo.stl');
    await esporta('7');
    // Longer than any lapse a hand-over has: a deposit lives as long as its command.
    await new Promise((r) => setTimeout(r, 75_000));
    await salva(nuovo);
    const { evento, prima } = await esito();
    assert.deepEqual([evento.via, evento.esito], ['ponte', true]);
    const scritto = fs.readFileSync(nuovo);
    assert.equal(scritto.length, evento.byte);
    assert.equal(sha(scritto), evento.sha256);
    assert.deepEqual(toast(prima).at(-1), ['File salvato.', 'success']);
    fs.rmSync(nuovo);
    await attendi(chiuso, 'il dialogo chiuso');
  });

  test('with no model from disk (one dropped on the page): modello.3mf proposed, not the old model\'s folder', async () => {
    await premi(id, '6');
    await attendi(async () => (await visore.eventi('handleFile')).some((e) => e.nome === 'trascinato.stl'), 'il modello trascinato');
    const dialogo = await esporta('8');
    assert.equal(dialogo.nome, 'modello.3mf');
    assert.deepEqual(dialogo.filtri, ['3MF']);
    assert.notEqual(dialogo.cartella, modelli);
    assert.ok(await annullaSceltaFile(), 'annulla premuto');
    const { evento } = await esito();
    assert.equal(evento.esito, false);
    await attendi(chiuso, 'il dialogo chiuso');
  });

  test('a file that cannot be written: the error notice, the command\'s text, the old file whole', async (t) => {
    const vecchio = fs.readFileSync(altro);
    blocco = await blocca(altro);
    if (blocco.saltato) {
      t.skip(blocco.saltato);
      return;
    }
    t.diagnostic(`file reso non scrivibile con: ${blocco.modo}`);
    const prima = elenco();

    // Through the viewer's save hook: false and the error notice.
    await esporta('7');
    await salva(altro, { sostituisci: true });
    let { evento, prima: eventi } = await esito();
    assert.deepEqual([evento.via, evento.esito], ['ponte', false]);
    assert.deepEqual(toast(eventi).at(-1), ['Salvataggio non riuscito.', 'error']);
    assert.deepEqual(fs.readFileSync(altro), vecchio);
    assert.deepEqual(elenco(), prima, 'no temporary file left');
    await attendi(chiuso, 'il dialogo chiuso');

    // Through the command itself (the page reloaded with that road): its own error text.
    await visore.scenario({ salva_diretto: true });
    const caricate = (await visore.eventi('caricata')).length;
    await premi(id, 'F5');
    await attendi(async () => (await visore.eventi('caricata')).length > caricate, 'la pagina ricaricata');
    await esporta('7');
    await salva(altro, { sostituisci: true });
    ({ evento } = await esito());
    assert.deepEqual([evento.via, evento.errore, evento.esito], ['comando', 'scrittura non riuscita', undefined]);
    assert.deepEqual(fs.readFileSync(altro), vecchio);
    assert.deepEqual(elenco(), prima, 'no temporary file left');
    await attendi(chiuso, 'il dialogo chiuso');
  });
});
