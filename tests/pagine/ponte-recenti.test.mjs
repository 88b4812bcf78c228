// The recent-files dropdown under the viewer's button, against a scripted invocation function.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ambientePagine, attendi, chiamate, chiudi, nuovaPagina, pausa, rifiuta, risolvi } from './comune.mjs';

const ambiente = ambientePagine();

const ELENCO = [
  { numero: 0, nome: 'staffa <b>.step', quando: 1_700_000_000 },
  { numero: 1, nome: 'piastra.stl', quando: 1_600_000_000 },
];

// The viewer in the shell with a recent-files button placed at `left` px.
async function pagina(opzioni = {}) {
  const p = await nuovaPagina(ambiente.browser, { risposte: { file_in_attesa: [{ valore: null, sempre: true }] }, ...opzioni });
  await p.setViewportSize({ width: 1000, height: 700 });
  await p.goto(ambiente.server.origine + '/visore.html');
  await p.evaluate((left) => {
    const b = document.createElement('button');
    b.id = 'recenti-btn';
    b.textContent = 'Recenti';
    b.style.cssText = `position:fixed;left:${left}px;top:20px;width:60px;height:30px`;
    b.addEventListener('click', (e) => window.TarnoPonte.mostraRecenti(e.currentTarget));
    document.body.appendChild(b);
    // The viewer's stylesheet gives the dropdown its size.
    const s = document.createElement('style');
    s.textContent = '.tarno-recenti{width:300px;background:#fff}';
    document.head.appendChild(s);
  }, opzioni.left ?? 100);
  return p;
}

const aperta = (p) => p.evaluate(() => document.querySelectorAll('.tarno-recenti').length);
const contenuto = (p) => p.evaluate(() => {
  const d = document.querySelector('.tarno-recenti');
  return {
    ruolo: d.getAttribute('role'),
    titolo: d.querySelector('.tarno-recenti-titolo').textContent,
    vuoto: d.querySelector('.tarno-recenti-vuoto')?.textContent ?? null,
    voci: [...d.querySelectorAll('button')].map((b) => ({
      tipo: b.type, ruolo: b.getAttribute('role'), nome: b.querySelector('span').textContent, data: b.querySelector('small').textContent,
    })),
    left: d.style.left,
    top: d.style.top,
  };
});

test('the button toggles the dropdown; entries in the shell\'s order with their dates, names as text', async () => {
  const p = await pagina({ risposte: { file_in_attesa: [{ valore: null, sempre: true }], recenti_elenco: [{ valore: ELENCO, sempre: true }] } });
  try {
    await p.click('#recenti-btn');
    await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
    const c = await contenuto(p);
    const data = (s) => new Date(s * 1000).toLocaleString('it-IT', { dateStyle: 'short', timeStyle: 'short' });
    assert.deepEqual(c.voci, [
      { tipo: 'button', ruolo: 'menuitem', nome: 'staffa <b>.step', data: data(1_700_000_000) },
      { tipo: 'button', ruolo: 'menuitem', nome: 'piastra.stl', data: data(1_600_000_000) },
    ]);
    assert.equal(c.ruolo, 'menu');
    assert.equal(c.titolo, 'Aperti di recente');
    assert.equal(c.vuoto, null);
    assert.equal(c.top, '54px');  // the button's bottom (50) + 4
    assert.equal(c.left, '100px');
    await p.click('#recenti-btn');
    assert.equal(await aperta(p), 0);
    await p.click('#recenti-btn');
    await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
    assert.equal(await aperta(p), 1);
    assert.equal((await chiamate(p, 'recenti_elenco')).length, 2);
  } finally {
    await chiudi(p);
  }
});

test('an empty or missing list shows the empty text; dates follow the viewer\'s locale; a refused list shows nothing', async () => {
  for (const valore of [[], null]) {
    const p = await pagina({ locale: 'de-DE', risposte: { file_in_attesa: [{ valore: null, sempre: true }], recenti_elenco: [{ valore }] } });
    try {
      await p.click('#recenti-btn');
      await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
      const c = await contenuto(p);
      assert.deepEqual([c.titolo, c.vuoto, c.voci.length], ['Zuletzt geöffnet', 'Keine zuletzt geöffneten Dateien', 0]);
    } finally {
      await chiudi(p);
    }
  }
  const p = await pagina();
  try {
    await p.evaluate(() => { window.I18n = { currentLang: 'en', locales: { en: 'en-US' } }; });
    await p.click('#recenti-btn');
    await risolvi(p, 'recenti_elenco', [{ numero: 0, nome: 'a.stl', quando: 1_700_000_000 }]);
    await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
    const c = await contenuto(p);
    assert.equal(c.titolo, 'Recently opened');
    assert.equal(c.voci[0].data, new Date(1_700_000_000_000).toLocaleString('en-US', { dateStyle: 'short', timeStyle: 'short' }));
    await p.click('#recenti-btn');  // closes
    await p.click('#recenti-btn');
    await rifiuta(p, 'recenti_elenco', 'assente');
    await pausa();
    assert.equal(await aperta(p), 0);
    // After a refusal the button opens it again.
    await p.click('#recenti-btn');
    await risolvi(p, 'recenti_elenco', []);
    await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
  } finally {
    await chiudi(p);
  }
});

test('placement: 8 px inside the right edge, never left of 8 px; without a button at left 8, below 40', async () => {
  for (const [left, atteso] of [[950, '692px'], [2, '8px']]) {
    const p = await pagina({ left, risposte: { file_in_attesa: [{ valore: null, sempre: true }], recenti_elenco: [{ valore: ELENCO }] } });
    try {
      await p.click('#recenti-btn');
      await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
      assert.equal((await contenuto(p)).left, atteso, `button at ${left}`);  // 1000 - 300 - 8
    } finally {
      await chiudi(p);
    }
  }
  const p = await pagina({ risposte: { file_in_attesa: [{ valore: null, sempre: true }], recenti_elenco: [{ valore: [] }] } });
  try {
    await p.evaluate(() => window.TarnoPonte.mostraRecenti());
    await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
    const c = await contenuto(p);
    assert.deepEqual([c.left, c.top], ['8px', '44px']);
  } finally {
    await chiudi(p);
  }
});

test('Escape and a press outside close it, a press inside does not; the listeners go with it', async () => {
  const p = await pagina({ risposte: { file_in_attesa: [{ valore: null, sempre: true }], recenti_elenco: [{ valore: ELENCO, sempre: true }] } });
  try {
    const apri = async () => {
      await p.click('#recenti-btn');
      await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
      await pausa(50);  // the listeners arrive after a zero-delay timer
    };
    await apri();
    await p.click('.tarno-recenti-titolo');
    assert.equal(await aperta(p), 1);
    await p.keyboard.press('Enter');
    assert.equal(await aperta(p), 1);
    await p.keyboard.press('Escape');
    assert.equal(await aperta(p), 0);
    await apri();
    await p.mouse.click(500, 600);
    assert.equal(await aperta(p), 0);
    // Closed: a later Escape or press changes nothing and the next opening works as the first.
    await p.keyboard.press('Escape');
    await apri();
    assert.equal(await aperta(p), 1);
  } finally {
    await chiudi(p);
  }
});

test('choosing an entry closes the dropdown and reopens it by number; a moved file gives the warning', async () => {
  const p = await pagina({ risposte: { file_in_attesa: [{ valore: null, sempre: true }], recenti_elenco: [{ valore: ELENCO, sempre: true }] } });
  try {
    await p.click('#recenti-btn');
    await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
    await p.click('.tarno-recenti button:nth-of-type(2)');
    assert.equal(await aperta(p), 0);
    await rifiuta(p, 'apri_recente', 'file-sparito');
    await attendi(p, () => window.__visore.avvisi.length > 0);
    assert.deepEqual(await p.evaluate(() => window.__visore.avvisi),
      [{ testo: "Il file non c'è più: è stato spostato o cancellato.", tipo: 'warning' }]);

    await p.click('#recenti-btn');
    await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
    await p.click('.tarno-recenti button:nth-of-type(1)');
    await rifiuta(p, 'apri_recente', 'recente sconosciuto');  // any other refusal: nothing shown
    await p.click('#recenti-btn');
    await attendi(p, () => document.querySelector('.tarno-recenti') !== null);
    await p.click('.tarno-recenti button:nth-of-type(1)');
    await risolvi(p, 'apri_recente', null);
    await pausa();
    assert.deepEqual((await chiamate(p, 'apri_recente')).map((c) => c.args), [{ numero: 1 }, { numero: 0 }, { numero: 0 }]);
    assert.equal(await p.evaluate(() => window.__visore.avvisi.length), 1);
  } finally {
    await chiudi(p);
  }
});

test('outside the shell the member is null', async () => {
  const p = await nuovaPagina(ambiente.browser, { guscio: false });
  try {
    await p.goto(ambiente.server.origine + '/visore.html');
    await attendi(p, () => window.TarnoPonte !== undefined);
    assert.equal(await p.evaluate(() => window.TarnoPonte.mostraRecenti), null);
  } finally {
    await chiudi(p);
  }
});
