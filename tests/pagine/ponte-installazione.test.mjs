// Where the bridge installs, and that it installs once.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  ambientePagine, attendi, chiamate, chiudi, nuovaPagina, prontoNelGuscio, salute, visore
} from './comune.mjs';

const ambiente = ambientePagine();

test('in the shell: one bridge although the viewer loads the script again', async () => {
  const pagina = await nuovaPagina(ambiente.browser, { risposte: { file_in_attesa: [{ valore: null, sempre: true }] } });
  try {
    const stato = await salute(pagina, 'giu');
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await prontoNelGuscio(pagina);
    // A third evaluation, after the page is up, changes nothing either.
    await pagina.evaluate(() => {
      window.__primo = window.TarnoPonte;
    });
    await pagina.addScriptTag({ url: '/ponte.js' });
    const ponte = await pagina.evaluate(() => ({
      stesso: window.__primo === window.TarnoPonte,
      desktop: window.TarnoPonte.desktop,
      pwa: window.TarnoPonte.pwa,
      classe: document.documentElement.classList.contains('pelto-desktop'),
      membri: Object.keys(window.TarnoPonte).sort(),
      nulli: [],
      funzioni: ['fileInArrivo', 'riprendereSiPuo', 'apri', 'ricarica', 'salvaModello', 'mostraRecenti'].map((k) => typeof window.TarnoPonte[k]),
      cache: typeof window.TarnoPonte.cacheDisco?.leggi,
      avvolto: window.handleFile.__ponte === true
    }));
    assert.deepEqual(ponte, {
      stesso: true,
      desktop: true,
      pwa: false,
      classe: true,
      membri: ['_pacco', 'aperturaNativa', 'apri', 'cacheDisco', 'connessione', 'desktop', 'fileInArrivo',
        'mostraRecenti', 'pwa', 'ricarica', 'riprendereSiPuo', 'salvaModello'],
      nulli: [],
      funzioni: ['function', 'function', 'function', 'function', 'function', 'function'],
      cache: 'function',
      avvolto: true
    });
    // One F5 probes once (two bridges would probe twice), one veil is built, one pull per
    // announcement, one readiness log.
    await pagina.keyboard.press('F5');
    await attendi(pagina, () => document.querySelector('#tarno-connessione.aperto') !== null);
    assert.equal(stato.richieste, 1);
    assert.equal(await pagina.locator('#tarno-connessione').count(), 1);
    assert.equal(await pagina.locator('style').count(), 1);
    assert.equal((await chiamate(pagina, 'file_in_attesa')).length, 1);
    const log = (await visore(pagina)).log.filter((r) => r.cosa === 'guscio desktop');
    assert.deepEqual(log, [
      { area: 'desktop', cosa: 'guscio desktop', dati: { runtime: 'guscio', versione: '1.1.0', piattaforma: await pagina.evaluate(() => navigator.platform) } }
    ]);
  } finally {
    await chiudi(pagina);
  }
});

test('inside an embedding frame nothing installs; the top page gets its own bridge', async () => {
  const pagina = await nuovaPagina(ambiente.browser);
  try {
    await pagina.goto(ambiente.server.origine + '/cornice.html');
    const cornice = pagina.frame({ url: /visore\.html$/ });
    await cornice.waitForLoadState('load');
    assert.equal(await cornice.evaluate(() => typeof window.TarnoPonte), 'undefined');
    assert.equal(await cornice.evaluate(() => document.documentElement.classList.contains('pelto-desktop')), false);
    assert.equal(await cornice.evaluate(() => window.fetch.toString().includes('[native code]')), true);
    assert.equal(await pagina.evaluate(() => typeof window.TarnoPonte), 'object');
  } finally {
    await chiudi(pagina);
  }
});

test("on the shell's own startup page the bridge stops; elsewhere with the marker it installs", async () => {
  const pagina = await nuovaPagina(ambiente.browser, { risposte: { verifica_connessione: [{ valore: false }] } });
  try {
    await pagina.route('http://tarno.localhost/**', async (route) => {
      const percorso = new URL(route.request().url()).pathname;
      await route.fulfill({ response: await route.fetch({ url: ambiente.server.origine + '/avvio' + percorso }) });
    });
    await pagina.goto('http://tarno.localhost/index.html');
    await attendi(pagina, () => !document.getElementById('assente').hidden);
    const stato = await pagina.evaluate(() => ({
      ponte: typeof window.TarnoPonte,
      marcatore: window.__TARNO_GUSCIO__?.versione,
      classe: document.documentElement.classList.contains('pelto-desktop'),
      fetchNativo: window.fetch.toString().includes('[native code]'),
      velo: document.getElementById('tarno-connessione')
    }));
    assert.deepEqual(stato, { ponte: 'undefined', marcatore: '1.1.0', classe: false, fetchNativo: true, velo: null });

    // The same page at an address that is not the asset origin gets the bridge.
    await pagina.goto(ambiente.server.origine + '/avvio/index.html');
    assert.equal(await pagina.evaluate(() => typeof window.TarnoPonte), 'object');
  } finally {
    await chiudi(pagina);
  }
});

test('on the plain site: the page\'s own copy answers questions and touches nothing', async () => {
  const pagina = await nuovaPagina(ambiente.browser, { guscio: false, ipc: false });
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await attendi(pagina, () => document.readyState === 'complete');
    const stato = await pagina.evaluate(async () => {
      const risposta = await new Promise((r) => window.TarnoPonte.riprendereSiPuo(r));
      return {
        desktop: window.TarnoPonte.desktop,
        pwa: window.TarnoPonte.pwa,
        risposta,
        cache: window.TarnoPonte.cacheDisco,
        ricarica: window.TarnoPonte.ricarica,
        classi: document.documentElement.className,
        avvolto: !!window.handleFile.__ponte,
        fetchNativo: window.fetch.toString().includes('[native code]'),
        sendNativo: XMLHttpRequest.prototype.send.toString().includes('[native code]'),
        pacco: typeof window.TarnoPonte._pacco.impacchetta,
        connessione: Object.keys(window.TarnoPonte.connessione).sort()
      };
    });
    assert.deepEqual(stato, {
      desktop: false,
      pwa: false,
      risposta: true,
      cache: null,
      ricarica: null,
      classi: 'pelto-in-arrivo',
      avvolto: false,
      fetchNativo: true,
      sendNativo: true,
      pacco: 'function',
      connessione: ['mostra', 'nascondi', 'riprova', 'sonda']
    });
  } finally {
    await chiudi(pagina);
  }
});

test('the bridge leaves one name in the page: TarnoPonte (its parts, the protocol values included, stay in its closure)', async () => {
  const pagina = await nuovaPagina(ambiente.browser, { guscio: false, ipc: false });
  try {
    await pagina.goto(ambiente.server.origine + '/__vuota');
    await pagina.evaluate(() => {
      window.__prima = Object.getOwnPropertyNames(window);
    });
    await pagina.addScriptTag({ url: '/ponte.js' });
    const nuovi = await pagina.evaluate(() =>
      Object.getOwnPropertyNames(window).filter((n) => !window.__prima.includes(n) && n !== '__prima'));
    assert.deepEqual(nuovi, ['TarnoPonte']);
  } finally {
    await chiudi(pagina);
  }
});
