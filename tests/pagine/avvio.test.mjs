// The startup page, served as the shell serves it: at an asset-origin address, with its
// content-security policy, with the shell's marker and bridge injected and a fake command
// function (init scripts are not bound by the policy).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { ambientePagine, FILE_AVVIO, RADICE, attendi, chiudi, nuovaPagina, pausa, rifiuta, risolvi } from './comune.mjs';

const ambiente = ambientePagine();

function registraViolazioni() {
  window.__violazioni = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violazioni.push(e.effectiveDirective + ' ' + e.blockedURI);
  });
}

async function avvio(opzioni = {}, frammento = '') {
  const pagina = await nuovaPagina(ambiente.browser, { ...opzioni, prima: [registraViolazioni] });
  const richieste = [];
  pagina.on('request', (r) => richieste.push(r.url()));
  await pagina.context().route('**/*', (r) => r.abort('blockedbyclient'));
  await pagina.route('http://tarno.localhost/**', async (route) => {
    const percorso = new URL(route.request().url()).pathname;
    await route.fulfill({ response: await route.fetch({ url: ambiente.server.origine + '/avvio' + percorso }) });
  });
  await pagina.goto('http://tarno.localhost/index.html' + frammento);
  return { pagina, richieste };
}

const vista = (pagina) =>
  pagina.evaluate(() => {
    const mostrata = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    const b = document.getElementById('riprova');
    const quante = (c) => window.__ipc.chiamate.filter((x) => x.cmd === c).length;
    return {
      attesa: mostrata('attesa'),
      assente: mostrata('assente'),
      pulsante: [b.textContent, b.disabled],
      verifiche: quante('verifica_connessione'),
      aperture: quante('apri_viewer')
    };
  });

test('waiting, then absent, then a retry that opens the viewer', async () => {
  const { pagina } = await avvio();
  try {
    await attendi(pagina, () => window.__ipc.sospese.length === 1);
    assert.deepEqual(await vista(pagina), {
      attesa: true, assente: false, pulsante: ['Verifica in corso…', true], verifiche: 1, aperture: 0
    });
    assert.equal(await pagina.textContent('#attesa .nota'), 'Connessione in corso…');
    await risolvi(pagina, 'verifica_connessione', false);
    await attendi(pagina, () => !document.getElementById('assente').hidden);
    assert.deepEqual(await vista(pagina), {
      attesa: false, assente: true, pulsante: ['Riprova', false], verifiche: 1, aperture: 0
    });
    assert.equal(await pagina.textContent('h1'), 'Connessione Assente');

    await pagina.click('#riprova');
    // While the check runs, clicks and the online event start nothing.
    await pagina.click('#riprova', { force: true });
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await pausa(50);
    assert.deepEqual(await vista(pagina), {
      attesa: false, assente: true, pulsante: ['Verifica in corso…', true], verifiche: 2, aperture: 0
    });
    await risolvi(pagina, 'verifica_connessione', true);
    await attendi(pagina, () => window.__ipc.chiamate.some((c) => c.cmd === 'apri_viewer'));
    const chiamate = await pagina.evaluate(() => window.__ipc.chiamate.map((c) => [c.cmd, c.quanti]));
    assert.deepEqual(chiamate, [['verifica_connessione', 1], ['verifica_connessione', 1], ['apri_viewer', 1]], 'commands take no arguments');
  } finally {
    await chiudi(pagina);
  }
});

test('the online event retries only while the absent view shows', async () => {
  const { pagina } = await avvio();
  try {
    await attendi(pagina, () => window.__ipc.sospese.length === 1);
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await pausa(50);
    assert.equal((await vista(pagina)).verifiche, 1);
    await rifiuta(pagina, 'verifica_connessione', 'rete');
    await attendi(pagina, () => !document.getElementById('assente').hidden);
    await pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await attendi(pagina, () => window.__ipc.chiamate.length === 2);
    assert.deepEqual((await vista(pagina)).pulsante, ['Verifica in corso…', true]);
  } finally {
    await chiudi(pagina);
  }
  // Healthy at the first attempt: the window is leaving and the online event starts nothing.
  const sano = await avvio({ risposte: { verifica_connessione: [{ valore: true }], apri_viewer: [{ valore: null }] } });
  try {
    await attendi(sano.pagina, () => window.__ipc.chiamate.some((c) => c.cmd === 'apri_viewer'));
    await pausa(50);
    await sano.pagina.evaluate(() => window.dispatchEvent(new Event('online')));
    await pausa(50);
    assert.deepEqual(await vista(sano.pagina), {
      attesa: true, assente: false, pulsante: ['Verifica in corso…', true], verifiche: 1, aperture: 1
    });
  } finally {
    await chiudi(sano.pagina);
  }
});

test('the shell failing to open the viewer, or no command function, ends in the absent view', async () => {
  const { pagina } = await avvio({ risposte: { verifica_connessione: [{ valore: true }], apri_viewer: [{ errore: 'rifiutato' }] } });
  try {
    await attendi(pagina, () => !document.getElementById('assente').hidden);
    assert.deepEqual(await vista(pagina), {
      attesa: false, assente: true, pulsante: ['Riprova', false], verifiche: 1, aperture: 1
    });
  } finally {
    await chiudi(pagina);
  }
  // apri_viewer answered, then the shell says the viewer did not load: the same absent view.
  const poi = await avvio({ risposte: { verifica_connessione: [{ valore: true }], apri_viewer: [{ valore: null }] } });
  try {
    await attendi(poi.pagina, () => window.__ipc.chiamate.some((c) => c.cmd === 'apri_viewer'));
    await pausa(50);
    assert.equal(await poi.pagina.evaluate(() => document.getElementById('assente').hidden), true);
    await poi.pagina.evaluate(() => window.dispatchEvent(new Event('tarno-visore-non-caricato')));
    assert.deepEqual(await vista(poi.pagina), {
      attesa: false, assente: true, pulsante: ['Riprova', false], verifiche: 1, aperture: 1
    });
  } finally {
    await chiudi(poi.pagina);
  }
  const senza = await avvio({ ipc: false });
  try {
    await attendi(senza.pagina, () => !document.getElementById('assente').hidden);
    assert.equal(await senza.pagina.evaluate(() => document.getElementById('attesa').hidden), true);
  } finally {
    await chiudi(senza.pagina);
  }
});

test('brought back after the viewer failed to load: the absent view, no attempt until asked', async () => {
  const { pagina } = await avvio({}, '#visore-non-caricato');
  try {
    await pausa(50);
    assert.deepEqual(await vista(pagina), {
      attesa: false, assente: true, pulsante: ['Riprova', false], verifiche: 0, aperture: 0
    });
    // The address loses the fragment, so that a reload makes a fresh attempt.
    const indirizzo = await pagina.evaluate(() => ({ frammento: location.hash, href: location.href }));
    assert.equal(indirizzo.frammento, '');
    assert.match(indirizzo.href, /^http:\/\/tarno\.localhost(:\d+)?\/index\.html$/);
    await pagina.click('#riprova');
    assert.equal((await vista(pagina)).verifiche, 1);
  } finally {
    await chiudi(pagina);
  }
});

test('language from the system: its own row, else Italian', async () => {
  const casi = [
    ['de-CH', 'de', 'Verbindung wird hergestellt…', 'Keine Verbindung', 'Prüfen Sie die Internetverbindung und versuchen Sie es erneut.', 'Wird geprüft…'],
    ['fr-FR', 'fr', 'Connexion en cours…', 'Connexion absente', 'Vérifiez la connexion Internet et réessayez.', 'Vérification…'],
    ['en-GB', 'en', 'Connecting…', 'No Connection', 'Check your Internet connection and try again.', 'Checking…'],
    ['pt-BR', 'it', 'Connessione in corso…', 'Connessione Assente', 'Verifica la connessione Internet e riprova.', 'Verifica in corso…']
  ];
  for (const [locale, lang, attesa, titolo, nota, verifica] of casi) {
    const { pagina } = await avvio({ locale });
    try {
      await attendi(pagina, () => window.__ipc.sospese.length === 1);
      const testi = await pagina.evaluate(() => ({
        lang: document.documentElement.lang,
        attesa: document.querySelector('[data-t="attesa"]').textContent,
        titolo: document.querySelector('[data-t="titolo"]').textContent,
        nota: document.querySelector('[data-t="nota"]').textContent,
        pulsante: document.getElementById('riprova').textContent
      }));
      assert.deepEqual(testi, { lang, attesa, titolo, nota, pulsante: verifica }, locale);
    } finally {
      await chiudi(pagina);
    }
  }
});

test('under its policy the page loads only its four files and runs no inline script', async () => {
  const { pagina, richieste } = await avvio({ risposte: { verifica_connessione: [{ valore: false }] } });
  try {
    await attendi(pagina, () => !document.getElementById('assente').hidden);
    await attendi(pagina, () => document.querySelector('img.marchio').complete);
    const pronta = await pagina.evaluate(() => ({
      logo: document.querySelector('img.marchio').naturalWidth > 0,
      griglia: getComputedStyle(document.body).display,
      larghezza: document.querySelector('main.scheda').getBoundingClientRect().width,
      violazioni: window.__violazioni.slice()
    }));
    assert.deepEqual(pronta, { logo: true, griglia: 'grid', larghezza: 440, violazioni: [] });
    assert.deepEqual(
      [...new Set(richieste)].sort(),
      FILE_AVVIO.map((f) => 'http://tarno.localhost/' + f).sort()
    );
    // The policy is in force: an inline script is refused.
    await pagina.addScriptTag({ content: 'window.__inline = 1;' }).catch(() => {});
    await pausa(50);
    const dopo = await pagina.evaluate(() => [window.__inline, window.__violazioni.some((v) => v.startsWith('script-src'))]);
    assert.deepEqual(dopo, [undefined, true]);
  } finally {
    await chiudi(pagina);
  }
});

test('the page files: no inline script or handler, and the logo as drawn', () => {
  const html = readFileSync(path.join(RADICE, 'web/avvio/index.html'), 'utf8');
  assert.deepEqual(html.match(/<script\b[^>]*>/g), ['<script src="avvio.js">']);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i);
  assert.doesNotMatch(html, /(https?:)?\/\//, 'nothing from the network');
  const svg = readFileSync(path.join(RADICE, 'web/avvio/segno.svg'), 'utf8');
  assert.match(svg, /viewBox="0 0 202\.97 202\.97"/);
  assert.match(svg, /<title[^>]*>Tarno 3D Viewer<\/title>/);
  const poligoni = svg.match(/<polygon\b[^>]*>/g) || [];
  assert.equal(poligoni.length, 7);
  const colori = new Set(poligoni.map((p) => /fill="([^"]+)"/.exec(p)?.[1]));
  assert.deepEqual([...colori].sort(), ['#09673E', '#1FB573']);
});
