// The model-cache packet (TV3C) and the disk cache hooks over cache_leggi / cache_scrivi.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ambientePagine, attendi, chiamate, chiudi, nuovaPagina, prontoNelGuscio, visore } from './comune.mjs';

let pagina;
const ambiente = ambientePagine(async ({ browser, server }) => {
  // The packing functions exist in every runtime: the plain site's page serves them.
  pagina = await nuovaPagina(browser, { guscio: false, ipc: false });
  await pagina.goto(server.origine + '/visore.html');
});

const testa = (byte) => {
  const h = Buffer.from(byte).readUInt32LE(4);
  return { h, json: JSON.parse(Buffer.from(byte.slice(8, 8 + h)).toString('utf8')) };
};

test('the documented 80-byte packet, byte for byte', async () => {
  const byte = await pagina.evaluate(() =>
    Array.from(window.TarnoPonte._pacco.impacchetta({ a: new Uint8Array([1, 2, 3]).buffer, b: 'z' }))
  );
  const intestazione = Buffer.from('{"v":1,"campi":{"a":{"t":"ab","o":0,"n":3}},"json":{"b":"z"}}');
  assert.equal(intestazione.length, 61);
  const atteso = Buffer.alloc(80);
  Buffer.from('TV3C').copy(atteso, 0);
  atteso.writeUInt32LE(61, 4);
  intestazione.copy(atteso, 8);
  atteso.set([1, 2, 3], 72);
  assert.deepEqual(byte, Array.from(atteso));
});

test('layout: header padding, partial views, empty arrays, UTF-8 header length', async () => {
  const [soloJson, parziale, vuoto] = await pagina.evaluate(() => {
    const { impacchetta } = window.TarnoPonte._pacco;
    const grande = new Float32Array([0, 1, 2, 3.5, 4, 5, 6, 7, 8, 9]);
    return [
      impacchetta({ città: 'Rovereto', n: 4, lista: [1, [2]], oggetto: { x: null } }),
      impacchetta({ pos: new Float32Array(grande.buffer, 8, 3), dopo: new Uint8Array([7]) }),
      impacchetta({ prima: new Uint8Array([5]), corpi: new Uint16Array(0), dopo: new Uint32Array([0xdeadbeef]) })
    ].map((u) => Array.from(u));
  });

  const s = testa(soloJson);
  assert.deepEqual(s.json, { v: 1, campi: {}, json: { città: 'Rovereto', n: 4, lista: [1, [2]], oggetto: { x: null } } });
  assert.equal(s.h, Buffer.byteLength(JSON.stringify(s.json)), 'H counts UTF-8 bytes');
  assert.equal(soloJson.length, Math.ceil((8 + s.h) / 8) * 8);
  assert.ok(soloJson.slice(8 + s.h).every((b) => b === 0));

  const p = testa(parziale);
  const d = Math.ceil((8 + p.h) / 8) * 8;
  assert.deepEqual(p.json.campi, { pos: { t: 'Float32Array', o: 0, n: 3 }, dopo: { t: 'Uint8Array', o: 16, n: 1 } });
  assert.deepEqual(
    Array.from(new Float32Array(new Uint8Array(parziale.slice(d, d + 12)).buffer)),
    [2, 3.5, 4],
    'only the part the view covers'
  );
  assert.deepEqual(parziale.slice(d + 12, d + 16), [0, 0, 0, 0]);
  assert.equal(parziale[d + 16], 7);
  assert.equal(parziale.length, d + 24);

  const v = testa(vuoto);
  const dv = Math.ceil((8 + v.h) / 8) * 8;
  assert.deepEqual(v.json.campi, {
    prima: { t: 'Uint8Array', o: 0, n: 1 },
    corpi: { t: 'Uint16Array', o: 8, n: 0 },
    dopo: { t: 'Uint32Array', o: 8, n: 1 }
  });
  assert.equal(vuoto.length, dv + 16);
  assert.equal(Buffer.from(vuoto).readUInt32LE(dv + 8), 0xdeadbeef);
});

test('round trip: every binary type comes back with its type and values in its own buffer', async () => {
  const esito = await pagina.evaluate(() => {
    const { impacchetta, spacchetta } = window.TarnoPonte._pacco;
    const condiviso = new ArrayBuffer(64);
    const record = {
      glb: new Uint8Array([103, 108, 84, 70, 2, 0]).buffer,
      pos: new Float32Array([1.5, -2.25, 3e-7]),
      f64: new Float64Array([Math.PI, -0]),
      u8: new Uint8Array(condiviso, 3, 5).fill(200),
      corpi: new Uint16Array([0, 65535, 7]),
      u32: new Uint32Array([4294967295, 1]),
      i32: new Int32Array([-2147483648, 5]),
      i16: new Int16Array([1, -2]),
      spigoli: [[0, 1], [1, 2]],
      solidi: 2,
      linear: 0.1,
      angular: 0.5,
      ts: 1700000000000,
      nome: 'pezzo',
      assente: undefined
    };
    const fuori = spacchetta(impacchetta(record).buffer);
    const descrivi = (x) =>
      x instanceof ArrayBuffer
        ? ['ab', Array.from(new Uint8Array(x))]
        : ArrayBuffer.isView(x)
          ? [x.constructor.name, Array.from(x), x.byteOffset, x.buffer.byteLength === x.byteLength, x.buffer !== condiviso]
          : ['json', x];
    return Object.fromEntries(Object.keys(fuori).map((k) => [k, descrivi(fuori[k])]));
  });
  assert.deepEqual(esito, {
    glb: ['ab', [103, 108, 84, 70, 2, 0]],
    pos: ['Float32Array', [1.5, -2.25, Math.fround(3e-7)], 0, true, true],
    f64: ['Float64Array', [Math.PI, -0], 0, true, true],
    u8: ['Uint8Array', [200, 200, 200, 200, 200], 0, true, true],
    corpi: ['Uint16Array', [0, 65535, 7], 0, true, true],
    u32: ['Uint32Array', [4294967295, 1], 0, true, true],
    i32: ['Int32Array', [-2147483648, 5], 0, true, true],
    i16: ['json', { 0: 1, 1: -2 }],
    spigoli: ['json', [[0, 1], [1, 2]]],
    solidi: ['json', 2],
    linear: ['json', 0.1],
    angular: ['json', 0.5],
    ts: ['json', 1700000000000],
    nome: ['json', 'pezzo']
  });
});

test('unpacking: short, foreign, damaged or non-buffer input', async () => {
  const esiti = await pagina.evaluate(() => {
    const { impacchetta, spacchetta } = window.TarnoPonte._pacco;
    const prova = (x) => {
      try {
        return spacchetta(x);
      } catch (e) {
        return 'errore:' + e.name;
      }
    };
    const buono = impacchetta({ pos: new Float32Array([1, 2, 3, 4]) });
    const straniero = buono.slice();
    straniero[0] = 88;
    const rotto = buono.slice();
    rotto[8] = 0x21; // header no longer JSON
    return {
      corto: prova(new Uint8Array([84, 86, 51]).buffer),
      soloMagia: prova(new Uint8Array([84, 86, 51, 67, 0, 0, 0]).buffer),
      straniero: prova(straniero.buffer),
      vista: prova(buono),
      nullo: prova(null),
      testo: prova('TV3C....'),
      rotto: prova(rotto.buffer),
      troncato: prova(buono.buffer.slice(0, buono.length - 8)),
      testaTroncata: prova(buono.buffer.slice(0, 12)),
      vuoto: JSON.stringify(prova(impacchetta({}).buffer))
    };
  });
  assert.deepEqual(esiti, {
    corto: null,
    soloMagia: null,
    straniero: null,
    vista: null,
    nullo: null,
    testo: null,
    rotto: 'errore:SyntaxError',
    troncato: 'errore:RangeError',
    testaTroncata: 'errore:RangeError',
    vuoto: '{}'
  });
});

test('disk cache: writes the packet under its key, reads it back, never rejects', async () => {
  const p = await nuovaPagina(ambiente.browser, {
    risposte: {
      file_in_attesa: [{ valore: null, sempre: true }],
      cache_scrivi: [{ valore: null }, { errore: 'disco pieno: ' + 'y'.repeat(100) }],
      cache_leggi: [{ errore: 'assente' }, { byte: [84, 86, 51, 67, 3, 0, 0, 0] }, { errore: 'x' }]
    }
  });
  try {
    await p.goto(ambiente.server.origine + '/visore.html');
    await prontoNelGuscio(p);
    const scritti = await p.evaluate(async () => {
      const c = window.TarnoPonte.cacheDisco;
      const record = { glb: new Uint8Array([1, 2, 3]).buffer, pos: new Float32Array([0.5]), ts: 9 };
      const r1 = await c.scrivi('chiave-1', record);
      const r2 = await c.scrivi('chiave-2', record);
      const ciclo = {};
      ciclo.self = ciclo;
      const r3 = await c.scrivi('chiave-3', ciclo); // cannot be packed: nothing written
      return [r1, r2, r3, Array.from(window.TarnoPonte._pacco.impacchetta(record))];
    });
    assert.deepEqual(scritti.slice(0, 3), [undefined, undefined, undefined], 'writes resolve with no value');
    const inviati = await chiamate(p, 'cache_scrivi');
    assert.deepEqual(
      inviati.map((c) => [c.args.byte, c.opzioni]),
      [
        [scritti[3], { headers: { 'tarno-chiave': 'chiave-1' } }],
        [scritti[3], { headers: { 'tarno-chiave': 'chiave-2' } }]
      ]
    );
    const log = (await visore(p)).log.filter((r) => r.cosa === 'cache su disco non scritta');
    assert.deepEqual(log.map((r) => r.dati), [{ motivo: ('disco pieno: ' + 'y'.repeat(100)).slice(0, 80) }]);

    // Reads: missing entry, bad packet and failure are all null; a stored packet comes back.
    const stored = await p.evaluate(() => Array.from(window.TarnoPonte._pacco.impacchetta({ pos: new Float32Array([0.5, 1]), ts: 3 })));
    await p.evaluate((b) => window.__ipc.risposte.cache_leggi.splice(1, 0, { byte: b }), stored);
    const letti = await p.evaluate(async () => {
      const c = window.TarnoPonte.cacheDisco;
      const out = [];
      for (let i = 0; i < 4; i++) {
        const r = await c.leggi('k' + i);
        out.push(r && { pos: [r.pos.constructor.name, Array.from(r.pos)], ts: r.ts });
      }
      return out;
    });
    assert.deepEqual(letti, [null, { pos: ['Float32Array', [0.5, 1]], ts: 3 }, null, null]);
    assert.deepEqual((await chiamate(p, 'cache_leggi')).map((c) => c.args), [{ chiave: 'k0' }, { chiave: 'k1' }, { chiave: 'k2' }, { chiave: 'k3' }]);
  } finally {
    await chiudi(p);
  }
});

test('disk cache: without the shell command function reads are null and writes resolve', async () => {
  const p = await nuovaPagina(ambiente.browser, { ipc: false });
  try {
    await p.goto(ambiente.server.origine + '/visore.html');
    await attendi(p, () => !!window.TarnoPonte);
    const esito = await p.evaluate(async () => [
      await window.TarnoPonte.cacheDisco.leggi('k'),
      await window.TarnoPonte.cacheDisco.scrivi('k', { a: 1 })
    ]);
    assert.deepEqual(esito, [null, undefined]);
    const log = (await visore(p)).log.filter((r) => r.cosa === 'cache su disco non scritta');
    assert.deepEqual(log.map((r) => r.dati), [{ motivo: 'ipc assente' }]);
  } finally {
    await chiudi(p);
  }
});
