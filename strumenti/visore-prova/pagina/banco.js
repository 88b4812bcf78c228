// Cache benchmark of the stand-in viewer page, for bench/cache/. It does nothing unless the
// scenario sets `banco_cache_mb`: then, shortly after `load`, it builds a record shaped like the
// viewer's cached model (a GLB buffer, positions, body ids and a few JSON fields) of that many
// MiB of random bytes, writes it and reads it back `banco_cache_giri` times, and records one
// {tipo:"banco"} event per round and a {tipo:"banco-fine"} event at the end.
//
// Where it stores the record: the shell's disk cache when the page has the shell's command
// function and the bridge's `cacheDisco` (scenario `banco_cache_via` "auto"), otherwise the
// engine's own IndexedDB (also forced by `banco_cache_via` "idb").
(function () {
  'use strict';

  const prova = window.ProvaVisore;
  if (!prova) return;
  const scenario = prova.scenario || {};
  const mb = scenario.banco_cache_mb;
  if (typeof mb !== 'number' || !(mb > 0)) return;
  const giri = Number.isInteger(scenario.banco_cache_giri) ? scenario.banco_cache_giri : 3;
  const registra = prova.registra;
  const CHIAVE = 'banco-cache-modello';
  const ora = () => performance.now();
  const arrotonda = (ms) => Math.round(ms * 10) / 10;

  // xorshift32 over the whole view: cheap, and nothing in it compresses.
  function riempi(byte, seme) {
    let x = seme >>> 0 || 0x9e3779b9;
    const parole = new Uint32Array(byte.buffer, byte.byteOffset, byte.byteLength >>> 2);
    for (let i = 0; i < parole.length; i++) {
      x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
      parole[i] = x;
    }
    for (let i = parole.length * 4; i < byte.byteLength; i++) byte[i] = i & 255;
  }

  // The viewer's record: about 55 % GLB, 40 % positions (Float32Array), 5 % body ids
  // (Uint16Array), and plain fields that travel as JSON.
  function creaRecord(totale) {
    const nPos = Math.floor((totale * 0.40) / 4);
    const nCorpi = Math.floor((totale * 0.05) / 2);
    const glb = new ArrayBuffer(totale - nPos * 4 - nCorpi * 2);
    const pos = new Float32Array(nPos);
    const corpi = new Uint16Array(nCorpi);
    riempi(new Uint8Array(glb), 1);
    riempi(new Uint8Array(pos.buffer), 2);
    riempi(new Uint8Array(corpi.buffer), 3);
    const spigoli = [];
    for (let i = 0; i < 2000; i++) spigoli.push(i * 3, i * 3 + 1);
    return { glb, pos, corpi, spigoli, solidi: 4, linear: 0.1, angular: 0.5, ts: Date.now() };
  }

  function byteDi(x) {
    return x instanceof ArrayBuffer ? new Uint8Array(x) : new Uint8Array(x.buffer, x.byteOffset, x.byteLength);
  }

  function stessiByte(a, b) {
    const x = byteDi(a);
    const y = byteDi(b);
    if (x.byteLength !== y.byteLength) return false;
    const allineati = x.byteOffset % 4 === 0 && y.byteOffset % 4 === 0;
    const n = allineati ? x.byteLength >>> 2 : 0;
    if (n) {
      const p = new Uint32Array(x.buffer, x.byteOffset, n);
      const q = new Uint32Array(y.buffer, y.byteOffset, n);
      for (let i = 0; i < n; i++) if (p[i] !== q[i]) return false;
    }
    for (let i = n * 4; i < x.byteLength; i++) if (x[i] !== y[i]) return false;
    return true;
  }

  // Same binary fields byte for byte, with the same types, and the same JSON fields.
  function uguale(originale, letto) {
    if (!letto) return false;
    if (!(letto.glb instanceof ArrayBuffer) || !(letto.pos instanceof Float32Array) || !(letto.corpi instanceof Uint16Array)) {
      return false;
    }
    return stessiByte(originale.glb, letto.glb) && stessiByte(originale.pos, letto.pos) &&
      stessiByte(originale.corpi, letto.corpi) &&
      JSON.stringify([originale.spigoli, originale.solidi, originale.linear, originale.angular, originale.ts]) ===
      JSON.stringify([letto.spigoli, letto.solidi, letto.linear, letto.angular, letto.ts]);
  }

  const byteRecord = (r) => r.glb.byteLength + r.pos.byteLength + r.corpi.byteLength;

  // Runs one step, noting when it started (epoch ms, in esito.inizi) and how long it took
  // (esito[nome + '_ms']); returns its result.
  async function passo(esito, nome, fn) {
    esito.inizi = esito.inizi || {};
    esito.inizi[nome] = Date.now();
    const t = ora();
    const r = await fn();
    esito[nome + '_ms'] = arrotonda(ora() - t);
    return r;
  }

  // While a step runs, how the window keeps answering: the largest gap between the ticks of a
  // 16 ms page timer, between animation frames, and the longest answer of a small command sent
  // every 16 ms (the shell answers commands on its UI thread, so a blocked UI thread shows there).
  // `ferma()` ends the watch and resolves with the figures once the command in flight is answered.
  function sonda() {
    const ipc = window.__TARNO_IPC__;
    const inizio = ora();
    let ultimoTick = inizio;
    let ultimoFrame = inizio;
    let tick = 0;
    let frame = 0;
    let risposta = 0;
    let inVolo = null;
    let attiva = true;
    const timer = setInterval(() => {
      const n = ora();
      tick = Math.max(tick, n - ultimoTick);
      ultimoTick = n;
      if (inVolo || !ipc) return;
      const t0 = n;
      inVolo = ipc.invoca('file_in_attesa', {}).catch(() => null).then(() => {
        risposta = Math.max(risposta, ora() - t0);
        inVolo = null;
      });
    }, 16);
    const ogniFrame = () => {
      if (!attiva) return;
      const n = ora();
      frame = Math.max(frame, n - ultimoFrame);
      ultimoFrame = n;
      requestAnimationFrame(ogniFrame);
    };
    requestAnimationFrame(ogniFrame);
    return async () => {
      attiva = false;
      clearInterval(timer);
      const n = ora();
      tick = Math.max(tick, n - ultimoTick);
      frame = Math.max(frame, n - ultimoFrame);
      if (inVolo) await inVolo;
      return { timer_max_ms: arrotonda(tick), frame_max_ms: arrotonda(frame), comando_max_ms: arrotonda(risposta) };
    };
  }

  // ---- the shell's disk cache --------------------------------------------------------------------

  async function giroDisco(record, giro) {
    const ponte = window.TarnoPonte;
    const ipc = window.__TARNO_IPC__;
    const esito = { tipo: 'banco', via: 'disco', giro, byte: byteRecord(record) };
    // The pieces: packing, the two commands, unpacking.
    let pacchetto = await passo(esito, 'impacchetta', () => ponte._pacco.impacchetta(record));
    esito.pacchetto = pacchetto.byteLength;
    const ferma = sonda();
    await passo(esito, 'scrivi', () => ipc.invoca('cache_scrivi', pacchetto, { headers: { 'tarno-chiave': CHIAVE } }));
    esito.durante_scrivi = await ferma();
    pacchetto = null;
    let buf = await passo(esito, 'leggi', () => ipc.invoca('cache_leggi', { chiave: CHIAVE }));
    let letto = await passo(esito, 'spacchetta', () => ponte._pacco.spacchetta(buf));
    buf = null;
    esito.ok = uguale(record, letto);
    letto = null;
    // The same through the bridge's hooks, as the viewer calls them.
    await passo(esito, 'scrivi_ponte', () => ponte.cacheDisco.scrivi(CHIAVE, record));
    letto = await passo(esito, 'leggi_ponte', () => ponte.cacheDisco.leggi(CHIAVE));
    esito.ok_ponte = uguale(record, letto);
    return esito;
  }

  // ---- IndexedDB ---------------------------------------------------------------------------------

  const promessa = (richiesta) => new Promise((risolvi, rifiuta) => {
    richiesta.onsuccess = () => risolvi(richiesta.result);
    richiesta.onerror = () => rifiuta(richiesta.error);
  });

  function apriDb() {
    const r = indexedDB.open('tarno-banco', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('modelli');
    return promessa(r);
  }

  function metti(db, valore, durability) {
    return new Promise((risolvi, rifiuta) => {
      const tx = db.transaction('modelli', 'readwrite', { durability });
      tx.objectStore('modelli').put(valore, CHIAVE);
      tx.oncomplete = () => risolvi();
      tx.onerror = () => rifiuta(tx.error);
      tx.onabort = () => rifiuta(tx.error || new Error('transazione annullata'));
    });
  }

  async function giroIdb(db, record, giro) {
    const esito = { tipo: 'banco', via: 'idb', giro, byte: byteRecord(record) };
    await passo(esito, 'scrivi', () => metti(db, record, 'strict'));
    await passo(esito, 'scrivi_relaxed', () => metti(db, record, 'relaxed'));
    const letto = await passo(esito, 'leggi',
      () => promessa(db.transaction('modelli', 'readonly').objectStore('modelli').get(CHIAVE)));
    esito.ok = uguale(record, letto);
    return esito;
  }

  // ---- the run -----------------------------------------------------------------------------------

  async function esegui() {
    const disco = scenario.banco_cache_via !== 'idb' && !!(window.__TARNO_IPC__ && window.TarnoPonte &&
      window.TarnoPonte.cacheDisco && window.TarnoPonte._pacco);
    const via = disco ? 'disco' : 'idb';
    let record;
    try {
      const t = ora();
      record = creaRecord(Math.round(mb * 1024 * 1024));
      registra({ tipo: 'banco-inizio', via, giri, byte: byteRecord(record), prepara_ms: arrotonda(ora() - t) });
    } catch (e) {
      registra({ tipo: 'banco', via, giro: 0, errore: String((e && e.message) || e) });
      registra({ tipo: 'banco-fine', via, giri: 0 });
      return;
    }
    let db = null;
    let fatti = 0;
    for (let giro = 1; giro <= giri; giro++) {
      try {
        if (!disco && !db) db = await apriDb();
        registra(disco ? await giroDisco(record, giro) : await giroIdb(db, record, giro));
        fatti++;
      } catch (e) {
        registra({ tipo: 'banco', via, giro, errore: String((e && e.message) || e) });
      }
    }
    if (db) db.close();
    registra({ tipo: 'banco-fine', via, giri: fatti });
  }

  window.addEventListener('load', () => setTimeout(esegui, 300));
})();

// A read the shell's file gets cut short under: with `interrotta_chiave` set, 300 ms after `load`
// the page records {tipo:"interrotta-chiesta"}, asks cache_leggi for that key through the shell's
// command function and then keeps its own main thread busy for `interrotta_blocca_ms`, so that the
// test can cut the file while the page's process holds it and has not read it yet. Then it records
// {tipo:"interrotta", esito:"byte", byte} or {tipo:"interrotta", esito:"rifiutata", testo}, and,
// to show the page still lives and still talks to the shell, {tipo:"interrotta-dopo", recenti}.
(function () {
  'use strict';

  const prova = window.ProvaVisore;
  const scenario = (prova && prova.scenario) || {};
  const chiave = scenario.interrotta_chiave;
  const ipc = window.__TARNO_IPC__;
  if (typeof chiave !== 'string' || !ipc) return;
  const blocca = typeof scenario.interrotta_blocca_ms === 'number' ? scenario.interrotta_blocca_ms : 2000;

  async function esegui() {
    await prova.registra({ tipo: 'interrotta-chiesta' });
    const lettura = ipc.invoca('cache_leggi', { chiave });
    const fine = performance.now() + blocca;
    while (performance.now() < fine) { /* the page's main thread stays busy */ }
    try {
      const buf = await lettura;
      prova.registra({ tipo: 'interrotta', esito: 'byte', byte: buf.byteLength });
    } catch (e) {
      prova.registra({ tipo: 'interrotta', esito: 'rifiutata', testo: String(e) });
    }
    try {
      const recenti = await ipc.invoca('recenti_elenco');
      prova.registra({ tipo: 'interrotta-dopo', recenti: Array.isArray(recenti) });
    } catch (e) {
      prova.registra({ tipo: 'interrotta-dopo', errore: String(e) });
    }
  }

  window.addEventListener('load', () => setTimeout(esegui, 300));
})();

// A deposit the shell's command refuses: with `deposito_rifiutato` set, 300 ms after `load` the
// page asks cache_scrivi to store 32 MiB under the key `deposito_chiave` (empty by default:
// "chiave non valida"; refused before any write), keeps no reference to those bytes and watches them with a FinalizationRegistry
// while it makes garbage, so that the engine collects them once nothing else holds them. It
// records {tipo:"deposito", testo, liberato, ms}: whether they were collected within
// `deposito_attesa_ms`, and after how long.
(function () {
  'use strict';

  const prova = window.ProvaVisore;
  const scenario = (prova && prova.scenario) || {};
  const ipc = window.__TARNO_IPC__;
  if (!scenario.deposito_rifiutato || !ipc) return;
  const attesa = typeof scenario.deposito_attesa_ms === 'number' ? scenario.deposito_attesa_ms : 20000;
  let liberato = false;
  const registro = new FinalizationRegistry(() => { liberato = true; });

  // The bytes live only in this call and in whatever keeps the deposit.
  function rifiutato() {
    const byte = new Uint8Array(32 * 1024 * 1024);
    byte.fill(7);
    registro.register(byte.buffer, 'deposito');
    const chiave = typeof scenario.deposito_chiave === 'string' ? scenario.deposito_chiave : '';
    return ipc.invoca('cache_scrivi', byte.buffer, { headers: { 'tarno-chiave': chiave } })
      .then(() => 'scritto', (e) => String(e));
  }

  async function esegui() {
    const testo = await rifiutato();
    const inizio = performance.now();
    let spazzatura = null;
    while (!liberato && performance.now() - inizio < attesa) {
      spazzatura = new ArrayBuffer(8 * 1024 * 1024);
      new Uint8Array(spazzatura).fill(1);
      await new Promise((r) => setTimeout(r, 20));
    }
    spazzatura = null;
    prova.registra({ tipo: 'deposito', testo, liberato, ms: Math.round(performance.now() - inizio) });
  }

  window.addEventListener('load', () => setTimeout(esegui, 300));
})();
