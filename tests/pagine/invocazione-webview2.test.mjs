// The Windows engine's side of model bytes (piattaforma/win32/webview2/disco.js) joined before the
// shell's invocation function as the Windows build joins them, over a stand-in of the engine's host
// channel (window.chrome.webview: the shell's posts are dispatched by the test, the page's answers
// recorded): a model handed over as a file handle answers its command once; a read posted as a
// shared buffer answers its claim with that very buffer, a failed or lapsed one fails it; a deposit
// is copied exactly into the shell's buffer, released, and answered with the run's secret.
// The file handle is a real one of the page's private file system.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { ambientePagine, chiudi, MOTORE, nuovaPagina, PERCORSO_INVOCA, protocollo, RADICE, SEGRETO_PROVA } from './comune.mjs';

const P = protocollo();
const ambiente = ambientePagine();

// The invocation function as the Windows build joins it: one closure, the page protocol's values,
// the engine's side, the function itself; the secret in every place holder, as the shell writes it.
function scriptWindows() {
  const parti = [
    path.join(path.dirname(PERCORSO_INVOCA), '../../protocollo/protocollo.js'),
    path.join(RADICE, 'piattaforma/win32/webview2/disco.js'),
    path.join(RADICE, 'piattaforma/pagina/invoca.js'),
  ].map((f) => readFileSync(f, 'utf8'));
  return `(function () {\n'use strict';\n${parti.join('\n')}\n})();`.replaceAll(P.SEGRETO_INVOCAZIONE, SEGRETO_PROVA);
}

// What the engine gives the top document, and the command scheme redirected to the test's routes.
function sostitutiMotore(base) {
  const bersaglio = new EventTarget();
  const inviati = [];
  const rilasciati = [];
  window.__motore = { inviati, rilasciati };
  window.chrome = {
    webview: {
      addEventListener: (tipo, fn) => bersaglio.addEventListener(tipo, fn),
      postMessage: (m) => inviati.push(JSON.parse(JSON.stringify(m))),
      releaseBuffer: (b) => rilasciati.push(b),
    },
  };
  // The shell's posts, as the engine dispatches them.
  window.__motore.buffer = (dati, buffer) => {
    const e = new Event('sharedbufferreceived');
    e.additionalData = dati;
    e.getBuffer = () => buffer;
    bersaglio.dispatchEvent(e);
  };
  window.__motore.messaggio = (dati, oggetti) => {
    const e = new Event('message');
    e.data = dati;
    e.additionalObjects = oggetti || [];
    bersaglio.dispatchEvent(e);
  };
  const fetchVero = window.fetch;
  window.fetch = function (risorsa, opzioni) {
    if (typeof risorsa === 'string' && risorsa.startsWith(base)) risorsa = '/__comandi/' + risorsa.slice(base.length);
    return fetchVero.call(this, risorsa, opzioni);
  };
}

// A page whose commands are answered by `risposta(comando, intestazioni)` ({stato, tipo, corpo}).
async function pagina(risposta) {
  const p = await nuovaPagina(ambiente.browser, {
    guscio: false, ipc: false, orologio: true,
    prima: [{ content: `(${sostitutiMotore.toString()})(${JSON.stringify(P.BASE_COMANDI)});` }, { content: scriptWindows() }],
  });
  const richieste = [];
  await p.route('**/__comandi/*', async (route) => {
    const r = route.request();
    const comando = decodeURIComponent(new URL(r.url()).pathname.split('/').pop());
    richieste.push({ comando, intestazioni: r.headers() });
    const e = await risposta(comando, r.headers());
    return route.fulfill({ status: e.stato, contentType: e.tipo || P.TIPO_JSON, body: JSON.stringify(e.corpo) });
  });
  await p.goto(ambiente.server.origine + '/documento.html');
  await p.clock.runFor(1);
  return { p, richieste };
}

// Starts invoca(...) in the page; its end is read with esito(n).
function avvia(p, comando, argomenti) {
  return p.evaluate(({ comando, argomenti }) => {
    window.__chiamate ??= [];
    const esito = { fatta: false };
    window.__chiamate.push(esito);
    const a = argomenti && argomenti.byte ? new Uint8Array(argomenti.byte) : argomenti;
    window.__TARNO_IPC__.invoca(comando, a).then(
      async (v) => {
        esito.valore = v instanceof File ? { nome: v.name, testo: await v.text() }
          : v instanceof ArrayBuffer ? { buffer: Array.from(new Uint8Array(v)), ilSuo: v === window.__atteso } : v;
      },
      (e) => { esito.errore = e; }).finally(() => { esito.fatta = true; });
    return window.__chiamate.length - 1;
  }, { comando, argomenti });
}
// The page's clock moves `passo` ms at each look (a lapse is awaited with large steps, which also
// covers the command's answer arriving late).
async function esito(p, n, passo = 1) {
  for (let i = 0; i < 1500; i++) {
    const { fatta, ...e } = await p.evaluate((n) => window.__chiamate[n], n);
    if (fatta) return e;
    await p.clock.runFor(passo);
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('the call never ended');
}

const ID = 'ab'.repeat(16);
const descrittore = (corpo) => ({ stato: 200, tipo: P.TIPO_FILE, corpo });

// The handle is made in the page's private file system, which WebKitGTK does not offer; this
// script runs only in the Windows engine, which does.
test('the engine side is taken by the invocation function; a handed-over model answers its command once',
  { skip: MOTORE === 'webkit' && 'no private file system in WebKitGTK' }, async () => {
  const { p, richieste } = await pagina(() => descrittore({ id: ID, byte: 5, buffer: false }));
  try {
    assert.deepEqual(await p.evaluate((g) => ({ memoria: window.__TARNO_IPC__.memoria, globale: g in window }), P.GLOBALE_DISCO),
      { memoria: true, globale: false });
    const n = await avvia(p, 'contenuto_file', { gettone: 1 });
    await p.evaluate(async (id) => {
      const radice = await navigator.storage.getDirectory();
      const maniglia = await radice.getFileHandle('pezzo.stl', { create: true });
      const w = await maniglia.createWritable();
      await w.write('solid');
      await w.close();
      window.__motore.messaggio({ consegna: id }, [maniglia]);
    }, ID);
    assert.deepEqual(await esito(p, n), { valore: { nome: 'pezzo.stl', testo: 'solid' } });
    assert.equal(richieste[0].intestazioni[P.INTESTAZIONE_MEMORIA], '1');
    // The same id again: nothing is kept for it, and the claim lapses.
    const m = await avvia(p, 'contenuto_file', { gettone: 2 });
    assert.deepEqual(await esito(p, m, 1000), { errore: P.ERRORE_NON_LEGGIBILE });
    // A message without a usable handle fails the claim at once.
    const k = await avvia(p, 'contenuto_file', { gettone: 3 });
    await p.evaluate((id) => window.__motore.messaggio({ consegna: id }, [{ getFile: () => new File(['x'], 'finto') }]), ID);
    assert.deepEqual(await esito(p, k), { errore: P.ERRORE_NON_LEGGIBILE });
  } finally {
    await chiudi(p);
  }
});

test('a read posted as shared memory answers its claim with that buffer; a failed or lapsed one fails it', async () => {
  const errore = 'record illeggibile';
  const { p } = await pagina(() => descrittore({ id: ID, byte: 3, buffer: true, via: P.VIA_MEMORIA, errore }));
  try {
    // Posted before the claim, then after it.
    await p.evaluate((id) => {
      window.__atteso = new Uint8Array([7, 8, 9]).buffer;
      window.__motore.buffer({ lettura: id }, window.__atteso);
    }, ID);
    assert.deepEqual(await esito(p, await avvia(p, 'cache_leggi', {})), { valore: { buffer: [7, 8, 9], ilSuo: true } });
    const n = await avvia(p, 'cache_leggi', {});
    await p.clock.runFor(1);
    await p.evaluate((id) => {
      window.__atteso = new Uint8Array([1, 2, 3]).buffer;
      window.__motore.buffer({ lettura: id }, window.__atteso);
    }, ID);
    assert.deepEqual(await esito(p, n), { valore: { buffer: [1, 2, 3], ilSuo: true } });
    // The shell says the read failed: the claim fails at once with the command's text.
    const m = await avvia(p, 'cache_leggi', {});
    await p.evaluate((id) => window.__motore.messaggio({ mancata: id }), ID);
    assert.deepEqual(await esito(p, m), { errore });
    // Nothing arrives: the claim lapses. A read nobody claims goes after the same while.
    const k = await avvia(p, 'cache_leggi', {});
    assert.deepEqual(await esito(p, k, 1000), { errore });
    await p.evaluate((id) => window.__motore.buffer({ lettura: id }, new ArrayBuffer(3)), ID);
    await p.clock.runFor(P.DURATA_CONSEGNA_S * 1000 + 1);
    const j = await avvia(p, 'cache_leggi', {});
    assert.deepEqual(await esito(p, j, 1000), { errore });
  } finally {
    await chiudi(p);
  }
});

test('a deposit is copied exactly into the shell buffer, released and answered with the secret, once', async () => {
  let rispondi;
  const { p, richieste } = await pagina(() => new Promise((r) => { rispondi = r; }));
  try {
    const n = await avvia(p, 'salva_modello', { byte: [5, 6, 7, 8, 9] });
    while (!rispondi) await new Promise((r) => setTimeout(r, 10));
    const h = richieste[0].intestazioni;
    assert.equal(h['content-type'], P.TIPO_DEPOSITO);
    const id = h[P.INTESTAZIONE_DEPOSITO];
    assert.match(id, /^[0-9a-f]{32}$/);
    const dopo = await p.evaluate((id) => {
      const giusto = new ArrayBuffer(5);
      const corto = new ArrayBuffer(4);
      window.__motore.buffer({ deposito: 'f'.repeat(32) }, new ArrayBuffer(5));  // never deposited
      window.__motore.buffer({ deposito: id }, giusto);
      window.__motore.buffer({ deposito: id }, corto);  // the deposit went with the first
      return {
        byte: Array.from(new Uint8Array(giusto)),
        rilasciati: window.__motore.rilasciati.map((b) => (b === giusto ? 'giusto' : b === corto ? 'corto' : 'altro')),
        inviati: window.__motore.inviati,
      };
    }, id);
    assert.deepEqual(dopo.byte, [5, 6, 7, 8, 9]);
    assert.deepEqual(dopo.rilasciati, ['altro', 'giusto', 'corto']);
    assert.deepEqual(dopo.inviati, [
      { deposito: 'f'.repeat(32), esito: 'deposito sconosciuto', firma: SEGRETO_PROVA },
      { deposito: id, esito: '', firma: SEGRETO_PROVA },
      { deposito: id, esito: 'deposito sconosciuto', firma: SEGRETO_PROVA },
    ]);
    rispondi({ stato: 200, corpo: null });
    assert.deepEqual(await esito(p, n), { valore: null });

    // A deposit whose call ended is gone; one of another size than the shell's buffer is not
    // written; one the shell lets go is dropped.
    rispondi = null;
    const m = await avvia(p, 'salva_modello', { byte: [1, 2, 3] });
    while (!rispondi) await new Promise((r) => setTimeout(r, 10));
    const altro = richieste[1].intestazioni[P.INTESTAZIONE_DEPOSITO];
    rispondi({ stato: 200, corpo: null });
    await esito(p, m);
    rispondi = null;
    const k = await avvia(p, 'salva_modello', { byte: [4, 4] });
    while (!rispondi) await new Promise((r) => setTimeout(r, 10));
    const terzo = richieste[2].intestazioni[P.INTESTAZIONE_DEPOSITO];
    const esiti = await p.evaluate(({ altro, terzo }) => {
      window.__motore.inviati.length = 0;
      window.__motore.buffer({ deposito: altro }, new ArrayBuffer(3));
      window.__motore.buffer({ deposito: terzo }, new ArrayBuffer(3));
      return window.__motore.inviati.map((m) => m.esito);
    }, { altro, terzo });
    assert.deepEqual(esiti, ['deposito sconosciuto', 'deposito cambiato']);
    rispondi({ stato: 200, corpo: null });
    await esito(p, k);
    rispondi = null;
    const j = await avvia(p, 'salva_modello', { byte: [3] });
    while (!rispondi) await new Promise((r) => setTimeout(r, 10));
    const quarto = richieste[3].intestazioni[P.INTESTAZIONE_DEPOSITO];
    const lasciato = await p.evaluate((id) => {
      window.__motore.inviati.length = 0;
      window.__motore.messaggio({ scarta: id });
      window.__motore.buffer({ deposito: id }, new ArrayBuffer(1));
      return window.__motore.inviati.map((m) => m.esito);
    }, quarto);
    assert.deepEqual(lasciato, ['deposito sconosciuto']);
    rispondi({ stato: 200, corpo: null });
    await esito(p, j);
  } finally {
    await chiudi(p);
  }
});
