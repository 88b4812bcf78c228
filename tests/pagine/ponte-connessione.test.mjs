// Connection watch: which failures lead to a probe, the probe itself, the veil and its retry.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { MOTORE, ambientePagine, attendi, chiudi, finche, nuovaPagina, pausa, salute, visore } from './comune.mjs';

const ambiente = ambientePagine();

// The viewer in the shell on a paused clock, with routes for failing, queued and hung requests.
async function paginaGuscio(opzioni = {}) {
  const pagina = await nuovaPagina(ambiente.browser, {
    orologio: true,
    risposte: { file_in_attesa: [{ valore: null, sempre: true }] },
    ...opzioni
  });
  await pagina.route('**/rotto/**', (r) => r.abort('failed'));
  await pagina.route('**/lento/**', () => {});
  await pagina.route('**/coda/*', (r) => r.fulfill({ status: Number(r.request().url().split('/').pop()), body: 'occupato' }));
  const stato = await salute(pagina, opzioni.salute || 'giu');
  await pagina.goto(ambiente.server.origine + '/visore.html');
  await pagina.clock.runFor(1);
  return { pagina, stato };
}

const veloAperto = (pagina) => pagina.evaluate(() => document.querySelector('#tarno-connessione.aperto') !== null);
const fallisce = (pagina, url = '/rotto/x') => pagina.evaluate((u) => fetch(u).then(() => 'ok', (e) => e.name), url);

test('aborted requests and busy answers never lead to a probe', async () => {
  const { pagina, stato } = await paginaGuscio();
  try {
    const esiti = await pagina.evaluate(async () => {
      const c = new AbortController();
      const lento = fetch('/lento/x', { signal: c.signal }).then(() => 'ok', (e) => e.name);
      c.abort();
      const xhr = new XMLHttpRequest();
      xhr.open('GET', '/lento/y');
      xhr.send();
      xhr.abort();
      return [
        await lento,
        await fetch('/coda/503').then((r) => r.status),
        await fetch('/coda/429').then((r) => r.status + ':' + 'letto'),
        await fetch('/coda/500').then((r) => r.text())
      ];
    });
    assert.deepEqual(esiti, ['AbortError', 503, '429:letto', 'occupato']);
    await pagina.clock.runFor(2000);
    await pausa();
    assert.equal(stato.richieste, 0);
    assert.equal(await veloAperto(pagina), false);
  } finally {
    await chiudi(pagina);
  }
});

test('a burst of failures gives one probe 300 ms after the last, then the veil', async () => {
  const { pagina, stato } = await paginaGuscio();
  try {
    for (let i = 0; i < 10; i++) {
      assert.equal(await fallisce(pagina), 'TypeError', 'the page sees its own error');
      await pagina.clock.runFor(250);
    }
    await pagina.clock.runFor(40);
    await pausa();
    assert.equal(stato.richieste, 0, 'still within 300 ms of the last failure');
    await pagina.clock.runFor(20);
    await attendi(pagina, () => document.querySelector('#tarno-connessione.aperto') !== null);
    assert.equal(stato.richieste, 1);
    // While the veil is open further failures, XHR errors included, are ignored.
    await pagina.evaluate(() => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', '/rotto/xhr');
      xhr.send();
    });
    await fallisce(pagina);
    await pagina.clock.runFor(1000);
    await pausa();
    assert.equal(stato.richieste, 1);
  } finally {
    await chiudi(pagina);
  }
});

test('a failing XMLHttpRequest or the offline event is a suspicion too', async () => {
  for (const provoca of [
    () => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', '/rotto/xhr');
      xhr.send();
      return new Promise((r) => xhr.addEventListener('error', r));
    },
    () => window.dispatchEvent(new Event('offline'))
  ]) {
    const { pagina, stato } = await paginaGuscio({ salute: 'ok' });
    try {
      await pagina.evaluate(provoca);
      await pagina.clock.runFor(301);
      await finche(() => stato.richieste > 0);
      await pausa();
      assert.equal(stato.richieste, 1);
      assert.equal(await veloAperto(pagina), false, 'a healthy server shows nothing');
    } finally {
      await chiudi(pagina);
    }
  }
});

test('the veil: texts, price hidden, checking state, retry and a new quote', async () => {
  const { pagina, stato } = await paginaGuscio();
  try {
    await pagina.evaluate(() => {
      document.getElementById('quota-prezzo').textContent = '€ 120,00';
      window.App.modelAnalysis = { volume: 1 };
    });
    await fallisce(pagina);
    await pagina.clock.runFor(300);
    await attendi(pagina, () => document.querySelector('#tarno-connessione.aperto') !== null);
    const velo = await pagina.evaluate(() => {
      const v = document.getElementById('tarno-connessione');
      const b = v.querySelector('button');
      const prezzo = document.getElementById('quota-prezzo');
      return {
        attributi: [v.getAttribute('role'), v.getAttribute('aria-modal'), v.getAttribute('aria-labelledby')],
        scheda: v.firstElementChild.className,
        titolo: document.getElementById('tarno-connessione-titolo').outerHTML,
        nota: v.querySelector('p').textContent,
        pulsante: [b.type, b.textContent, b.disabled, document.activeElement === b],
        stile: [getComputedStyle(v).position, getComputedStyle(v).zIndex, getComputedStyle(v).display],
        prezzo: [prezzo.style.display, prezzo.textContent]
      };
    });
    assert.deepEqual(velo, {
      attributi: ['alertdialog', 'true', 'tarno-connessione-titolo'],
      scheda: 'tn-scheda',
      titolo: '<h2 id="tarno-connessione-titolo">Connessione Assente</h2>',
      nota: 'Verifica la connessione Internet e riprova.',
      pulsante: ['button', 'Riprova', false, true],
      stile: ['fixed', '2147483646', 'grid'],
      prezzo: ['none', '']
    });
    let v = await visore(pagina);
    assert.equal(v.ferma, 1);
    assert.deepEqual(v.log.filter((r) => r.cosa.startsWith('connessione')), [{ area: 'desktop', cosa: 'connessione assente', dati: {} }]);

    // A retry that fails gives the button back.
    await pagina.click('#tarno-connessione button');
    await attendi(pagina, () => document.querySelector('#tarno-connessione button').textContent === 'Riprova');
    assert.equal(stato.richieste, 2);

    // A retry that hangs shows the checking state; a second one is ignored meanwhile.
    stato.modo = 'sospesa';
    await pagina.click('#tarno-connessione button');
    await attendi(pagina, () => document.querySelector('#tarno-connessione button').disabled);
    assert.equal(await pagina.textContent('#tarno-connessione button'), 'Verifica in corso…');
    await finche(() => stato.sospese.length === 1);
    await pagina.evaluate(() => window.TarnoPonte.connessione.riprova());
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await pausa();
    assert.equal(stato.richieste, 3);
    await stato.libera('ok');
    await attendi(pagina, () => document.querySelector('#tarno-connessione.aperto') === null);
    v = await visore(pagina);
    assert.equal(v.quotazioni, 1);
    assert.equal(await pagina.textContent('#quota-prezzo'), '', 'the old price never comes back');
    assert.deepEqual(v.log.filter((r) => r.cosa.startsWith('connessione')).map((r) => r.cosa), ['connessione assente', 'connessione tornata']);
    assert.equal(await pagina.evaluate(() => getComputedStyle(document.getElementById('tarno-connessione')).display), 'none');
  } finally {
    await chiudi(pagina);
  }
});

test('the online event retries by itself, only with the veil open', async () => {
  const { pagina, stato } = await paginaGuscio({ salute: 'ok' });
  try {
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await pausa();
    assert.equal(stato.richieste, 0);
    await pagina.evaluate(() => window.TarnoPonte.connessione.mostra());
    assert.equal(await veloAperto(pagina), true);
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await attendi(pagina, () => document.querySelector('#tarno-connessione.aperto') === null);
    assert.equal(stato.richieste, 1);
    assert.equal((await visore(pagina)).quotazioni, 0, 'no model analysed, no new quote');
  } finally {
    await chiudi(pagina);
  }
});

test('the probe: only a JSON "ok" with a success status is healthy; a hung probe ends at 6 s', async () => {
  const { pagina, stato } = await paginaGuscio();
  try {
    for (const [modo, atteso] of [['ok', true], ['stato', false], ['nonjson', false], ['503', false], ['giu', false]]) {
      stato.modo = modo;
      assert.equal(await pagina.evaluate(() => window.TarnoPonte.connessione.sonda()), atteso, modo);
    }
    stato.modo = 'sospesa';
    await pagina.evaluate(() => {
      window.__esito = 'attesa';
      window.TarnoPonte.connessione.sonda().then((x) => (window.__esito = x));
    });
    await finche(() => stato.sospese.length === 1);
    await pagina.clock.runFor(5990);
    await pausa();
    assert.equal(await pagina.evaluate(() => window.__esito), 'attesa');
    await pagina.clock.runFor(20);
    await attendi(pagina, () => window.__esito !== 'attesa');
    assert.equal(await pagina.evaluate(() => window.__esito), false);
  } finally {
    await chiudi(pagina);
  }
});

test('the probe asks the health endpoint of the server named by the viewer', {
  skip: MOTORE === 'webkit' && 'answering a host other than the page server needs request interception, which WebKitWebDriver lacks'
}, async () => {
  const pagina = await nuovaPagina(ambiente.browser, { risposte: { file_in_attesa: [{ valore: null, sempre: true }] } });
  try {
    const viste = [];
    await pagina.route('http://server.prova/**', (r) => {
      viste.push([r.request().url(), r.request().method()]);
      return r.fulfill({ status: 200, contentType: 'application/json', body: '{"status":"ok"}', headers: { 'access-control-allow-origin': '*' } });
    });
    await pagina.goto(ambiente.server.origine + '/visore.html');
    const sano = await pagina.evaluate(() => {
      window.FileHandler = { SERVER_URL: 'http://server.prova/base' };
      return window.TarnoPonte.connessione.sonda();
    });
    assert.equal(sano, true);
    assert.deepEqual(viste, [['http://server.prova/base/api/health', 'GET']]);
  } finally {
    await chiudi(pagina);
  }
});

test('texts follow the viewer language, else the browser language', async () => {
  for (const [locale, lingua, titolo, pulsante] of [
    ['de-CH', null, 'Keine Verbindung', 'Erneut versuchen'],
    ['it-IT', 'fr', 'Connexion absente', 'Réessayer'],
    ['en-US', null, 'No Connection', 'Try again'],
    ['pt-BR', null, 'Connessione Assente', 'Riprova']
  ]) {
    const pagina = await nuovaPagina(ambiente.browser, { locale, risposte: { file_in_attesa: [{ valore: null, sempre: true }] } });
    try {
      await pagina.goto(ambiente.server.origine + '/visore.html');
      await pagina.evaluate((l) => {
        if (l) window.I18n = { currentLang: l };
        window.TarnoPonte.connessione.mostra();
      }, lingua);
      assert.deepEqual(
        [await pagina.textContent('#tarno-connessione h2'), await pagina.textContent('#tarno-connessione button')],
        [titolo, pulsante],
        locale
      );
    } finally {
      await chiudi(pagina);
    }
  }
});

test('on the plain site nothing is wrapped and the veil never opens by itself', async () => {
  const pagina = await nuovaPagina(ambiente.browser, { guscio: false, ipc: false, orologio: true });
  try {
    const stato = await salute(pagina, 'giu');
    await pagina.route('**/rotto/**', (r) => r.abort('failed'));
    await pagina.goto(ambiente.server.origine + '/visore.html');
    assert.equal(await fallisce(pagina), 'TypeError');
    await pagina.evaluate(() => window.dispatchEvent(new Event('offline')));
    await pagina.clock.runFor(2000);
    await pausa();
    assert.equal(stato.richieste, 0);
    assert.equal(await pagina.evaluate(() => document.getElementById('tarno-connessione')), null);
    assert.equal(await pagina.evaluate(() => window.fetch.toString().includes('[native code]')), true);
  } finally {
    await chiudi(pagina);
  }
});
