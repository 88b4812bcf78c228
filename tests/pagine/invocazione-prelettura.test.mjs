// The shell's own invocation function (the built invoca.js) handing over a model File whose bytes
// this document's process already read: those bytes answer the File's first arrayBuffer() once,
// and are let go at the next such File or when the lapse ends, after which the File reads from
// disk. The extension's global, the command scheme and the file chooser are the stand-ins of
// comune.mjs; the clock is paused and moved by the test.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ambientePagine, chiudi, invocazioneVera, nuovaPagina, protocollo, SEGRETO_PROVA } from './comune.mjs';

const P = protocollo();
const ambiente = ambientePagine();

// A page with the shell's function, whose command requests the shell's channel answers: each
// contenuto_file signed with the secret and sent by a document that takes bytes into its memory
// gets the next hand-over of `consegne` ({id, byte}), as the channel writes one; anything else is
// refused.
async function paginaDelGuscio() {
  const pagina = await nuovaPagina(ambiente.browser, { guscio: false, ipc: false, orologio: true, prima: invocazioneVera() });
  const consegne = [];
  await pagina.route('**/__comandi/*', (route) => {
    const richiesta = route.request();
    const h = richiesta.headers();
    const comando = decodeURIComponent(new URL(richiesta.url()).pathname.split('/').pop());
    const valida = comando === 'contenuto_file' && h[P.INTESTAZIONE_INVOCAZIONE] === SEGRETO_PROVA &&
      h[P.INTESTAZIONE_MEMORIA] === '1';
    const voce = valida ? consegne.shift() : undefined;
    if (!voce) return route.fulfill({ status: 400, contentType: P.TIPO_JSON, body: JSON.stringify('richiesta inattesa') });
    return route.fulfill({
      status: 200,
      contentType: P.TIPO_FILE,
      body: JSON.stringify({ id: voce.id, byte: voce.byte, buffer: false, via: P.VIA_MEMORIA, errore: P.ERRORE_NON_LEGGIBILE })
    });
  });
  await pagina.goto(ambiente.server.origine + '/documento.html');
  await pagina.clock.runFor(1);
  // The function took the extension's functions and removed their global.
  assert.deepEqual(
    await pagina.evaluate((g) => ({ memoria: window.__TARNO_IPC__.memoria, globale: g in window }), P.GLOBALE_DISCO),
    { memoria: true, globale: false }
  );
  return { pagina, consegne };
}

// The shell hands over model file `id`: the File from disk holds `disco`, and its read into this
// process gave `letti` (the same size, other bytes, only to tell which of the two answered).
// The File the command answered is kept in window.__file[id].
async function porgi(p, id, disco, letti) {
  p.consegne.push({ id, byte: disco.length });
  await p.pagina.evaluate(
    async ({ id, disco, letti }) => {
      window.__guscio.consegna(id, disco, 'modello.stl');
      window.__guscio.leggi(id, letti);
      const risposta = window.__TARNO_IPC__.invoca('contenuto_file', { gettone: 1 });
      window.__TARNO_IPC__.porgi(id);
      (window.__file ??= {})[id] = await risposta;
    },
    { id, disco, letti }
  );
}

// One arrayBuffer() of File `id`: its bytes, and whether they are the very buffer read into the
// process.
function leggi(pagina, id) {
  return pagina.evaluate(async (id) => {
    const b = await window.__file[id].arrayBuffer();
    return { letti: b === window.__guscio.letti.get(id), byte: Array.from(new Uint8Array(b)) };
  }, id);
}

test('the bytes read answer the first arrayBuffer() alone, and go when the next File is handed over', async () => {
  const p = await paginaDelGuscio();
  try {
    await porgi(p, 'a1', [9, 8, 7, 6], [1, 2, 3, 4]);
    // Other ways of reading come from disk and leave the bytes read for the first arrayBuffer().
    assert.deepEqual(
      await p.pagina.evaluate(async () => Array.from(new Uint8Array(await window.__file.a1.slice(1, 3).arrayBuffer()))),
      [8, 7]
    );
    assert.deepEqual(await leggi(p.pagina, 'a1'), { letti: true, byte: [1, 2, 3, 4] });
    assert.deepEqual(await leggi(p.pagina, 'a1'), { letti: false, byte: [9, 8, 7, 6] });

    // A File never read yet loses its bytes read when another one is handed over.
    await porgi(p, 'b1', [5, 5, 5], [6, 6, 6]);
    await porgi(p, 'c1', [7, 7], [3, 3]);
    assert.deepEqual(await leggi(p.pagina, 'b1'), { letti: false, byte: [5, 5, 5] });
    assert.deepEqual(await leggi(p.pagina, 'c1'), { letti: true, byte: [3, 3] });
  } finally {
    await chiudi(p.pagina);
  }
});

test('the bytes read are let go when the lapse ends, and the File then reads from disk', async () => {
  const p = await paginaDelGuscio();
  try {
    const casi = [
      { dopo: 0, letti: true },
      { dopo: 9_999, letti: true },
      { dopo: 10_000, letti: false },
      { dopo: 60_000, letti: false }
    ];
    for (const [i, { dopo, letti }] of casi.entries()) {
      const id = 'l' + i;
      await porgi(p, id, [9, 9, i], [1, 1, i]);
      await p.pagina.clock.runFor(dopo);
      assert.deepEqual(await leggi(p.pagina, id), { letti, byte: letti ? [1, 1, i] : [9, 9, i] }, `after ${dopo} ms`);
      // Once read or let go, the File reads from disk.
      assert.deepEqual(await leggi(p.pagina, id), { letti: false, byte: [9, 9, i] }, `after ${dopo} ms, again`);
    }
  } finally {
    await chiudi(p.pagina);
  }
});
