// Model bytes in the page's own process, in the real engine: the shell's functions there reach the
// viewer's top document only (through its invocation function, never under a name a page could
// guess), not a frame of another origin or of the same one, not a worker; a cache record cut to
// half after the shell opened it for the page is "assente", and a model cut so is "file non
// leggibile" and left out of the recent files, never a crash, and the page lives; without the
// extension, models and the cache keep their road.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Visore, Casa, Shell, BINARIO, shellIntera, avviaDesktop, fermaDesktop, attendi, discendenti } from './ambiente.mjs';

const visore = new Visore();
before(async () => { await avviaDesktop(); await visore.avvia(); });
after(async () => { await visore.ferma(); fermaDesktop(); });

async function conShell(fn) {
  const casa = new Casa();
  const shell = new Shell(casa, []);
  try {
    await shell.finestra();
    await fn(casa, shell);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
  return shell;
}

for (const cornice of ['https://localhost:8444', 'https://localhost:8443']) {
  test(`a frame of ${cornice} and its worker reach none of the shell's page-process functions`, async () => {
    await visore.reset();
    await visore.scenario({ iframe: `${cornice}/__prova/sonda-comandi` });
    const shell = await conShell(async () => {
      const sonda = await attendi(async () => (await visore.eventi('sonda-disco'))[0], 'la sonda', 20000);
      const caricata = await attendi(async () => (await visore.eventi('caricata'))[0], 'il visore caricato', 20000);
      // The viewer's top document holds them through its invocation function, under no name.
      assert.equal(caricata.memoria, true, 'the extension runs for the top document');
      assert.equal(caricata.disco, 'undefined');
      assert.equal(sonda.origine, cornice);
      assert.equal(sonda.globale, 'undefined');
      assert.equal(sonda.alto, cornice === 'https://localhost:8444' ? 'negato' : 'undefined');
      assert.equal(sonda.lavoratore.errore, undefined, JSON.stringify(sonda.lavoratore));
      assert.equal(sonda.lavoratore.globale, 'undefined');
      assert.equal(sonda.lavoratore.ipc, 'undefined');
      // A write naming a deposit that is not its own gets nothing written.
      assert.doesNotMatch(sonda.lavoratore.scrivi, /^status 200/, sonda.lavoratore.scrivi);
    });
    assert.doesNotMatch(shell.uscita, /estensione della pagina non disponibile/);
  });
}

const MIB = 1024 * 1024;

function fileCasuale(cartella, nome, byte) {
  fs.mkdirSync(cartella, { recursive: true });
  const p = path.join(cartella, nome);
  const b = crypto.randomBytes(byte);
  fs.writeFileSync(p, b);
  return { percorso: p, byte, sha256: crypto.createHash('sha256').update(b).digest('hex') };
}

const perNome = (nome) => async () => (await visore.eventi('handleFile')).find((e) => e.nome === nome);

// The page's process of the shell (a WebKitWebProcess under it) holding `file` open, or 0.
function tenutoDallaPagina(shell, file) {
  const pagine = discendenti(shell.processo.pid).filter((pid) => {
    try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess'); } catch { return false; }
  });
  return apertoDa(pagine, file);
}

// Whether any of `processi` holds `file` open.
function apertoDa(processi, file) {
  for (const pid of processi) {
    let fd;
    try { fd = fs.readdirSync(`/proc/${pid}/fd`); } catch { continue; }
    for (const n of fd) {
      try { if (fs.readlinkSync(`/proc/${pid}/fd/${n}`) === file) return pid; } catch { /* closed meanwhile */ }
    }
  }
  return 0;
}

test('a cache record cut to half after the shell opened it for the page is "assente", and the page lives', async () => {
  await visore.reset();
  const chiave = 'record interrotto';
  await visore.scenario({ interrotta_chiave: chiave, interrotta_blocca_ms: 4000 });
  const casa = new Casa();
  const cartella = path.join(casa.cache, 'example.tarno.viewer.prova', 'modelli');
  fs.mkdirSync(cartella, { recursive: true });
  const file = path.join(cartella, crypto.createHash('sha256').update(chiave).digest('hex') + '.bin');
  const MIB = 1024 * 1024;
  fs.writeFileSync(file, crypto.randomBytes(64 * MIB));
  const shell = new Shell(casa, []);
  try {
    await shell.finestra();
    await attendi(async () => (await visore.eventi('interrotta-chiesta'))[0], 'la lettura chiesta', 20000);
    // The page's main thread is busy: the descriptor waits in its process, unread.
    const pid = await attendi(async () => apertoDa(discendenti(shell.processo.pid), file), 'il file aperto per la pagina', 3500);
    fs.truncateSync(file, 32 * MIB);
    const esito = await attendi(async () => (await visore.eventi('interrotta'))[0], 'la fine della lettura', 20000);
    assert.deepEqual({ esito: esito.esito, testo: esito.testo }, { esito: 'rifiutata', testo: 'assente' });
    const dopo = await attendi(async () => (await visore.eventi('interrotta-dopo'))[0], 'la pagina dopo', 20000);
    assert.equal(dopo.recenti, true, JSON.stringify(dopo));
    assert.ok(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess'), 'held by the page process');
    assert.doesNotMatch(shell.uscita, /estensione della pagina non disponibile/);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('a model cut to half while the page\'s process holds it unread is "file non leggibile", not remembered, and the page lives', async () => {
  await visore.reset();
  await visore.scenario({ ritiro_blocca_ms: 4000 });
  const casa = new Casa();
  const dati = path.join(casa.radice, 'modelli');
  const tagliato = fileCasuale(dati, 'tagliato.stl', 64 * MIB);
  const shell = new Shell(casa, [tagliato.percorso]);
  try {
    await shell.finestra();
    await attendi(async () => (await visore.eventi('ritiro-bloccato'))[0], 'i byte chiesti', 30000);
    // The page's main thread is busy: the descriptor waits in its process, unread.
    await attendi(async () => tenutoDallaPagina(shell, tagliato.percorso), 'il file aperto per la pagina', 3500);
    fs.truncateSync(tagliato.percorso, 32 * MIB);
    const rifiuto = await attendi(async () => (await visore.eventi('log'))
      .find((e) => e.msg === 'file dal sistema operativo non ritirato'), 'il rifiuto', 20000);
    assert.equal(rifiuto.dati.motivo, 'file non leggibile');
    assert.equal((await visore.eventi('handleFile')).length, 0);
    // The page lives and takes the next model, whole, by the same road; only that one is remembered.
    const intero = fileCasuale(dati, 'intero.stl', 12 * MIB + 3);
    assert.equal((await new Shell(casa, [intero.percorso]).fine).codice, 0);
    const a = await attendi(perNome('intero.stl'), 'il modello intero', 30000);
    assert.deepEqual([a.byte, a.sha256, a.letti], [intero.byte, intero.sha256, true]);
    const fileRecenti = path.join(casa.cartellaApp(), 'recenti.json');
    const recenti = async () => { try { return JSON.parse(fs.readFileSync(fileRecenti, 'utf8')).voci.map((v) => v.percorso); } catch { return null; } };
    await attendi(async () => (await recenti())?.includes(intero.percorso), 'il modello intero nei recenti');
    assert.deepEqual(await recenti(), [intero.percorso]);
    assert.doesNotMatch(shell.uscita, /estensione della pagina non disponibile/);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('bytes deposited for a cache write refused before writing are dropped at once, not held until they lapse', async () => {
  await visore.reset();
  // Held until they lapse, they would stay a minute: the page waits a third of that.
  await visore.scenario({ deposito_rifiutato: true, deposito_attesa_ms: 20000 });
  await conShell(async () => {
    const esito = await attendi(async () => (await visore.eventi('deposito'))[0], 'la fine della prova', 40000);
    assert.equal(esito.testo, 'chiave non valida');
    assert.equal(esito.liberato, true, JSON.stringify(esito));
  });
});

test('a cache key fetch cannot send: the shell\'s own "chiave mancante", and the deposited bytes are dropped at once', async () => {
  await visore.reset();
  // A character above U+00FF makes the engine's fetch refuse the header: the call goes without
  // it and the shell judges it; the bytes deposited for it go with the call's end.
  await visore.scenario({ deposito_rifiutato: true, deposito_chiave: 'modello-\u20ac', deposito_attesa_ms: 20000 });
  await conShell(async () => {
    const esito = await attendi(async () => (await visore.eventi('deposito'))[0], 'la fine della prova', 40000);
    assert.equal(esito.testo, 'chiave mancante');
    assert.equal(esito.liberato, true, JSON.stringify(esito));
  });
});

test('without its page-process extension the shell says so once on stderr; models and the cache keep their road', async () => {
  await visore.reset();
  await visore.scenario({ banco_cache_mb: 10, banco_cache_giri: 2, banco_cache_via: 'auto' });
  const casa = new Casa();
  // The whole shell (the command's launcher starts it from the build's private library folder)
  // alone in a folder of its own: nothing beside it where the extension belongs.
  const binario = path.join(casa.radice, 'bin', path.basename(BINARIO));
  fs.mkdirSync(path.dirname(binario));
  fs.copyFileSync(shellIntera(), binario);
  fs.chmodSync(binario, 0o755);
  const modello = fileCasuale(path.join(casa.radice, 'modelli'), 'senza.stl', 12 * MIB + 1);
  const shell = new Shell(casa, [modello.percorso], { binario });
  try {
    await shell.finestra();
    // The model as a File read from disk alone, with its exact bytes.
    const a = await attendi(perNome('senza.stl'), 'il modello', 30000);
    assert.deepEqual([a.byte, a.sha256, a.letti], [modello.byte, modello.sha256, false]);
    const fine = await attendi(async () => (await visore.eventi('banco-fine'))[0], 'la fine della prova della cache');
    assert.equal(fine.giri, 2);
    for (const giro of await visore.eventi('banco')) {
      assert.equal(giro.errore, undefined, `round ${giro.giro}: ${giro.errore}`);
      assert.equal(giro.ok && giro.ok_ponte, true, `round ${giro.giro}`);
    }
    assert.equal((await visore.eventi('caricata'))[0].memoria, false);
    const righe = shell.uscita.split('\n').filter((r) => r.includes('estensione della pagina non disponibile'));
    assert.equal(righe.length, 1, shell.uscita);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});
