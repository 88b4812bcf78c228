// The save hook and the progress watcher of the bridge in the shell.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ambientePagine, attendi, chiamate, chiudi, nuovaPagina, pausa, visore } from './comune.mjs';

const ambiente = ambientePagine();

test('salvaModello: formats, the shell\'s three answers and their notices', async () => {
  const pagina = await nuovaPagina(ambiente.browser, {
    risposte: {
      salva_modello: [{ valore: true }, { valore: false }, { errore: 'scrittura non riuscita' }]
    }
  });
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    const salva = (formato) => pagina.evaluate((f) => window.TarnoPonte.salvaModello(new Uint8Array([1, 2, 3]).buffer, f), formato);
    assert.equal(await salva('step'), false);
    assert.equal(await salva('STL'), false, 'the page names formats in lower case');
    assert.equal((await chiamate(pagina, 'salva_modello')).length, 0, 'refused without calling the shell');
    assert.equal(await salva('stl'), true);
    assert.equal(await salva('3mf'), false);
    assert.equal(await salva('glb'), false);
    const fatte = await chiamate(pagina, 'salva_modello');
    assert.deepEqual(fatte.map((c) => [c.args.byte, c.opzioni.headers['tarno-formato']]),
      [[[1, 2, 3], 'stl'], [[1, 2, 3], '3mf'], [[1, 2, 3], 'glb']]);
    // Saved: success; cancelled: nothing; failed: the error notice.
    assert.deepEqual((await visore(pagina)).avvisi, [
      { testo: 'File salvato.', tipo: 'success' },
      { testo: 'Salvataggio non riuscito.', tipo: 'error' }
    ]);
  } finally {
    await chiudi(pagina);
  }
  const fuori = await nuovaPagina(ambiente.browser, { guscio: false, ipc: false });
  try {
    await fuori.goto(ambiente.server.origine + '/visore.html');
    await fuori.addScriptTag({ url: '/ponte.js' });
    assert.equal(await fuori.evaluate(() => window.TarnoPonte.salvaModello), null, 'null outside the shell');
  } finally {
    await chiudi(fuori);
  }
});

test('the progress watcher sends each change once, and finito after more than 4 s busy', async () => {
  const pagina = await nuovaPagina(ambiente.browser, {
    orologio: true,
    risposte: { avanzamento: [{ valore: null, sempre: true }] }
  });
  const inviati = async () => (await chiamate(pagina, 'avanzamento')).map((c) => c.args);
  const passa = async (ms) => {
    for (let t = 0; t < ms; t += 250) await pagina.clock.runFor(250);
    await pausa(50);
  };
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await pagina.evaluate(() => {
      const c = document.createElement('div');
      c.id = 'progress-container';
      c.style.display = 'none';
      c.innerHTML = '<span id="progress-pct"></span>';
      document.body.appendChild(c);
      const s = document.createElement('style');
      s.textContent = '.nascosta { display: none }';
      document.head.appendChild(s);
    });
    await passa(500);  // ready, then the first reading
    await attendi(pagina, () => window.__ipc.chiamate.some((c) => c.cmd === 'avanzamento'));
    const barra = (testo, display = '') => pagina.evaluate(([t, d]) => {
      document.getElementById('progress-pct').textContent = t;
      document.getElementById('progress-container').style.display = d;
    }, [testo, display]);
    await barra('45%');
    await passa(2000);
    await barra('Caricamento 120% (2 di 3)');
    await passa(1000);
    await barra('', 'none');
    await passa(1000);
    // A bar hidden by a stylesheet, not inline: not laid out, so not visible.
    await pagina.evaluate(() => {
      document.getElementById('progress-container').style.display = '';
      document.getElementById('progress-container').className = 'nascosta';
    });
    await passa(1000);
    const occupato = (si) => pagina.evaluate((s) => document.getElementById('quota-btn').classList.toggle('computing', s), si);
    await occupato(true);
    await passa(3000);
    await occupato(false);
    await passa(1000);
    await occupato(true);
    await passa(5000);
    await occupato(false);
    await passa(1000);
    assert.deepEqual(await inviati(), [
      { stato: 'nessuno', valore: null, finito: false },
      { stato: 'percento', valore: 45, finito: false },
      { stato: 'percento', valore: 100, finito: false },
      { stato: 'nessuno', valore: null, finito: false },
      { stato: 'indeterminato', valore: null, finito: false },
      { stato: 'nessuno', valore: null, finito: false },
      { stato: 'indeterminato', valore: null, finito: false },
      { stato: 'nessuno', valore: null, finito: true }
    ]);
  } finally {
    await chiudi(pagina);
  }
});
