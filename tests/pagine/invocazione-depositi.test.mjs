// The shell's own invocation function (the built invoca.js) leaving raw bodies in the page's
// process: only the commands the page protocol lists take a deposit; a deposit lives exactly as
// long as its call, however long the shell takes to answer (a save dialog left open), and goes
// at the call's end whatever the end (answered, refused, never sent); a header fetch cannot carry
// is left out, so that the shell judges the call with its own texts and nothing stays deposited.
// The extension's global, the command scheme and its clock are the stand-ins of comune.mjs.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ambientePagine, chiudi, finche, invocazioneVera, nuovaPagina, protocollo, SEGRETO_PROVA } from './comune.mjs';

const P = protocollo();
const ambiente = ambientePagine();
const DEPOSITABILI = P.COMANDI_CON_DEPOSITO.split(' ').filter(Boolean);

// A page with the shell's function over the stand-ins; every command request is recorded with
// whether the deposit it names was held at that moment, and answered by `risposta(richiesta)`
// ({stato, corpo}, 'interrotta' for a network failure, or a promise of either).
async function pagina(risposta) {
  const p = await nuovaPagina(ambiente.browser, { guscio: false, ipc: false, orologio: true, prima: invocazioneVera() });
  const richieste = [];
  await p.route('**/__comandi/*', async (route) => {
    const r = route.request();
    const h = r.headers();
    const id = h[P.INTESTAZIONE_DEPOSITO];
    const richiesta = {
      comando: decodeURIComponent(new URL(r.url()).pathname.split('/').pop()),
      tipo: h['content-type'],
      intestazioni: h,
      corpo: r.postDataBuffer(),
      deposito: id,
      tenuto: id ? await p.evaluate((id) => window.__guscio.depositi.has(id), id) : null,
    };
    richieste.push(richiesta);
    const esito = await risposta(richiesta);
    if (esito === 'interrotta') return route.abort();
    return route.fulfill({ status: esito.stato, contentType: P.TIPO_JSON, body: JSON.stringify(esito.corpo) });
  });
  await p.goto(ambiente.server.origine + '/documento.html');
  await p.clock.runFor(1);
  return { p, richieste };
}

// invoca(comando, 4 bytes, headers) in the page: its outcome and the deposits held after it.
// The call is started in the page and its end awaited from here, so that the routes and the test
// may ask the page while the call is pending (a WebDriver session runs one script at a time).
async function invoca(p, comando, intestazioni) {
  const n = await p.evaluate(({ comando, intestazioni }) => {
    window.__chiamate ??= [];
    const esito = { fatta: false };
    window.__chiamate.push(esito);
    window.__TARNO_IPC__.invoca(comando, new Uint8Array([1, 2, 3, 4]), { headers: intestazioni })
      .then((valore) => { esito.valore = valore; }, (e) => { esito.errore = e; })
      .finally(() => {
        esito.depositi = window.__guscio.depositi.size;
        esito.fatta = true;
      });
    return window.__chiamate.length - 1;
  }, { comando, intestazioni });
  const fine = Date.now() + 30000;
  for (;;) {
    const { fatta, ...esito } = await p.evaluate((n) => window.__chiamate[n], n);
    if (fatta) return esito;
    if (Date.now() > fine) throw new Error(`${comando}: the call never ended`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('the page protocol lists the commands that take a deposit; any other raw body goes as the body', async () => {
  assert.deepEqual(DEPOSITABILI, ['cache_scrivi', 'salva_modello']);
  const { p, richieste } = await pagina(() => ({ stato: 200, corpo: null }));
  try {
    for (const comando of [...DEPOSITABILI, 'avanzamento', 'cache_leggi']) {
      const esito = await invoca(p, comando, {});
      assert.deepEqual(esito, { valore: null, depositi: 0 }, comando);
      const r = richieste.at(-1);
      assert.equal(r.comando, comando);
      assert.equal(r.intestazioni[P.INTESTAZIONE_INVOCAZIONE], SEGRETO_PROVA);
      assert.equal(r.intestazioni[P.INTESTAZIONE_BYTE], '4');
      if (DEPOSITABILI.includes(comando)) {
        assert.equal(r.tipo, P.TIPO_DEPOSITO, comando);
        assert.equal(r.tenuto, true, `${comando}: the deposit is held while the shell has the call`);
        // Its first bytes go beside it, for the shell's checks before anything is written.
        assert.equal(r.intestazioni[P.INTESTAZIONE_INIZIO], '01020304');
        assert.equal(r.corpo, null);
      } else {
        assert.equal(r.tipo, P.TIPO_GREZZO, comando);
        assert.equal(r.deposito, undefined);
        assert.deepEqual([...r.corpo], [1, 2, 3, 4]);
      }
    }
  } finally {
    await chiudi(p);
  }
});

test('a deposit lives until its call is answered, however long that takes, and goes at every end of the call', async () => {
  let libera;
  const risposte = [
    // A save whose dialog stays open: the answer comes after minutes of the page's clock.
    () => new Promise((r) => { libera = () => r({ stato: 200, corpo: true }); }),
    // Refused by the shell (its checks, or the call was not admitted).
    () => ({ stato: 400, corpo: 'formato non ammesso' }),
    // The request never reached the shell.
    () => 'interrotta',
  ];
  const { p, richieste } = await pagina(() => risposte.shift()());
  try {
    const attesa = invoca(p, 'salva_modello', { [P.INTESTAZIONE_FORMATO]: 'stl' });
    await finche(() => richieste.length === 1 && libera);
    for (const minuti of [1, 2, 10]) {
      await p.clock.runFor(60_000);
      assert.equal(await p.evaluate((id) => window.__guscio.depositi.has(id), richieste[0].deposito), true,
        `still held after ${minuti} min`);
    }
    libera();
    assert.deepEqual(await attesa, { valore: true, depositi: 0 });

    assert.deepEqual(await invoca(p, 'salva_modello', { [P.INTESTAZIONE_FORMATO]: 'xyz' }),
      { errore: 'formato non ammesso', depositi: 0 });
    assert.deepEqual(await invoca(p, 'cache_scrivi', { [P.INTESTAZIONE_CHIAVE]: 'k' }),
      { errore: 'comando non raggiungibile', depositi: 0 });
    assert.equal(richieste.length, 3);
  } finally {
    await chiudi(p);
  }
});

test('a header fetch cannot send is left out: the shell judges the call, and no deposit stays', async () => {
  // As the shell's cache_scrivi answers: a key that is missing or not visible ASCII is missing.
  const { p, richieste } = await pagina((r) => {
    const chiave = r.intestazioni[P.INTESTAZIONE_CHIAVE];
    return chiave !== undefined && /^[\t\x20-\x7e]*$/.test(chiave) ? { stato: 200, corpo: null } : { stato: 400, corpo: 'chiave mancante' };
  });
  try {
    const casi = [
      { chiave: 'modello-€', errore: 'chiave mancante' },
      { chiave: 'modello-\u{1F600}', errore: 'chiave mancante' },
      { chiave: 'riga\nnuova', errore: 'chiave mancante' },
      { chiave: 'zero\0', errore: 'chiave mancante' },
      { chiave: 'modello-1', valore: null },
    ];
    for (const { chiave, errore, valore } of casi) {
      const esito = await invoca(p, 'cache_scrivi', { [P.INTESTAZIONE_CHIAVE]: chiave });
      assert.deepEqual(esito, errore ? { errore, depositi: 0 } : { valore, depositi: 0 }, JSON.stringify(chiave));
      assert.equal(richieste.at(-1).tipo, P.TIPO_DEPOSITO);
    }
    assert.equal(richieste.length, casi.length, 'every call reached the shell');
    // A header name fetch refuses is left out the same way.
    assert.deepEqual(await invoca(p, 'cache_scrivi', { [P.INTESTAZIONE_CHIAVE]: 'k', 'nome non valido': 'x' }),
      { valore: null, depositi: 0 });
  } finally {
    await chiudi(p);
  }
});
