// Native opening: pulling the shell's pending files, the installed web app's launch queue, the
// handleFile wrapper, the shell's keys and context menu, the automatic quote.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  ambientePagine, attendi, chiamate, chiudi, finche, nuovaPagina, pausa, prontoNelGuscio,
  risolvi, salute, visore
} from './comune.mjs';

const ambiente = ambientePagine();

const inArrivo = (pagina) => pagina.evaluate(() => document.documentElement.classList.contains('pelto-in-arrivo'));
const messaggi = async (pagina, cosa) => (await visore(pagina)).log.filter((r) => r.cosa === cosa).map((r) => r.dati);

// The second file comes as the shell hands large ones over: a File read from disk, with the name
// and type the engine gave it; the viewer still gets the record's name and the bridge's type.
test('pulls go on while each opens a file, and stop when nothing waits', async () => {
  const pagina = await nuovaPagina(ambiente.browser, {
    risposte: {
      file_in_attesa: [
        { valore: { gettone: 'g1', nome: 'staffa.stl', byte: 3, azione: 'apri' } },
        { valore: { gettone: 'g2', nome: 'Flangia àè.STEP', byte: 5, azione: 'ricarica' } },
        { valore: null, sempre: true }
      ],
      contenuto_file: [{ byte: [1, 2, 3] }, { file: [9, 8, 7, 6, 5], nome: 'su-disco.step' }]
    }
  });
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await attendi(pagina, () => window.__ipc.chiamate.filter((c) => c.cmd === 'file_in_attesa').length === 3);
    await attendi(pagina, () => window.__visore.aperti.every((a) => a.contenuto));
    await pausa();
    const v = await visore(pagina);
    assert.deepEqual(v.aperti, [
      { nome: 'staffa.stl', byte: 3, tipo: 'application/octet-stream', recente: true, contenuto: [1, 2, 3] },
      { nome: 'Flangia àè.STEP', byte: 5, tipo: 'application/octet-stream', recente: true, contenuto: [9, 8, 7, 6, 5] }
    ]);
    assert.deepEqual(v.eventi, ['setModelSource:true', 'handleFile:staffa.stl', 'setModelSource:true', 'handleFile:Flangia àè.STEP']);
    assert.deepEqual((await chiamate(pagina, 'contenuto_file')).map((c) => c.args), [{ gettone: 'g1' }, { gettone: 'g2' }]);
    assert.equal((await chiamate(pagina, 'file_in_attesa')).length, 3);
    assert.equal((await chiamate(pagina, 'nessun_percorso')).length, 0, 'a native opening tells the shell nothing');
    assert.equal(await inArrivo(pagina), false);
    assert.equal(await pagina.evaluate(() => window.TarnoPonte.aperturaNativa), true);
    assert.deepEqual((await messaggi(pagina, 'file dal sistema operativo')), [
      { nome: 'staffa.stl', byte: 3, runtime: 'guscio' },
      { nome: 'Flangia àè.STEP', byte: 5, runtime: 'guscio' }
    ]);
    const ritirati = await messaggi(pagina, 'file ritirato dal guscio');
    assert.deepEqual(ritirati.map((d) => d.byte), [3, 5]);
    assert.ok(ritirati.every((d) => Number.isFinite(d.ms) && d.ms >= 0));
    assert.equal(await pagina.evaluate(() => new Promise((r) => window.TarnoPonte.riprendereSiPuo(r))), false);
  } finally {
    await chiudi(pagina);
  }
});

// A File whose bytes the shell already read into the page: the viewer's File is built as always,
// and its first arrayBuffer() is answered by those bytes, the very buffer, with no copy; later
// reads and every other way of reading come from the File. (The two sets of bytes differ here
// only to tell which one answered.)
test('the bytes already read answer the viewer\'s first arrayBuffer(); the File answers the rest', async () => {
  const pagina = await nuovaPagina(ambiente.browser, {
    risposte: {
      file_in_attesa: [
        { valore: { gettone: 'g1', nome: 'grande.stl', byte: 4, azione: 'apri' } },
        { valore: null, sempre: true }
      ],
      contenuto_file: [{ file: [9, 8, 7, 6], nome: 'grande.stl', letti: [1, 2, 3, 4] }]
    }
  });
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await attendi(pagina, () => window.__visore.aperti.length === 1 && !!window.__visore.aperti[0].contenuto);
    const v = await visore(pagina);
    assert.deepEqual(v.aperti, [
      { nome: 'grande.stl', byte: 4, tipo: 'application/octet-stream', recente: true, contenuto: [1, 2, 3, 4] }
    ]);
    const dopo = await pagina.evaluate(async () => {
      const f = window.__ultimoFile;
      const byte = async (p) => Array.from(new Uint8Array(await p));
      const lettore = await new Promise((r) => {
        const fr = new FileReader();
        fr.onload = () => r(Array.from(new Uint8Array(fr.result)));
        fr.readAsArrayBuffer(f);
      });
      return {
        stesso: window.__ultimoBuffer === window.__ipc.letti,
        ancora: await byte(f.arrayBuffer()),
        pezzo: await byte(f.slice(1, 3).arrayBuffer()),
        flusso: Array.from((await f.stream().getReader().read()).value),
        lettore,
        altrui: await byte(window.__ultimoFile.arrayBuffer.call(new Blob([new Uint8Array([5])])))
      };
    });
    assert.deepEqual(dopo, {
      stesso: true, ancora: [9, 8, 7, 6], pezzo: [8, 7], flusso: [9, 8, 7, 6], lettore: [9, 8, 7, 6], altrui: [5]
    });
  } finally {
    await chiudi(pagina);
  }
});

test('an announcement during a pull gives exactly one more pull; null leaves the drop zone back', async () => {
  const pagina = await nuovaPagina(ambiente.browser);
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await prontoNelGuscio(pagina);
    // The pull started at readiness is waiting for the shell; two announcements arrive.
    await attendi(pagina, () => window.__ipc.sospese.length === 1);
    await pagina.evaluate(() => {
      window.TarnoPonte.fileInArrivo();
      window.TarnoPonte.fileInArrivo();
    });
    assert.equal((await chiamate(pagina, 'file_in_attesa')).length, 1, 'never two pulls side by side');
    assert.equal(await inArrivo(pagina), true);
    await risolvi(pagina, 'file_in_attesa', null);
    await attendi(pagina, () => window.__ipc.chiamate.length === 2);
    await risolvi(pagina, 'file_in_attesa', null);
    await pausa();
    assert.equal((await chiamate(pagina, 'file_in_attesa')).length, 2);
    assert.equal(await inArrivo(pagina), false);
    assert.deepEqual((await visore(pagina)).aperti, []);
    assert.equal(await pagina.evaluate(() => window.TarnoPonte.aperturaNativa), false);
  } finally {
    await chiudi(pagina);
  }
});

test('an announcement before the viewer is ready waits for it', async () => {
  const pagina = await nuovaPagina(ambiente.browser, {
    prima: [{
      content: 'document.addEventListener("DOMContentLoaded", () => {' +
        ' window.TarnoPonte.fileInArrivo(); window.__subito = window.__ipc.chiamate.length; });'
    }]
  });
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await prontoNelGuscio(pagina);
    assert.equal(await pagina.evaluate(() => window.__subito), 0, 'nothing pulled before readiness');
    await attendi(pagina, () => window.__ipc.sospese.length === 1);
    // Readiness pull plus the early announcement: the second becomes one more pull.
    await risolvi(pagina, 'file_in_attesa', null);
    await attendi(pagina, () => window.__ipc.chiamate.length === 2);
    assert.equal(await pagina.evaluate(() => window.__ipc.chiamate[0].cmd), 'file_in_attesa');
  } finally {
    await chiudi(pagina);
  }
});

for (const caso of [
  { nome: 'with the viewer translation', url: '/visore.html', testo: 'tradotto:viewer.errors.fileTooBig' },
  { nome: 'without it', url: '/visore.html?senza=t', testo: 'File troppo grande' }
]) {
  test(`too large: drop zone back, one error notice ${caso.nome}, no further pull`, async () => {
    const pagina = await nuovaPagina(ambiente.browser, {
      risposte: {
        file_in_attesa: [{ valore: { gettone: 'g', nome: 'enorme.stl', byte: 2e9, azione: 'apri' } }, { valore: null, sempre: true }],
        contenuto_file: [{ errore: 'troppo-grande: ' + 'x'.repeat(200) }]
      }
    });
    try {
      await pagina.goto(ambiente.server.origine + caso.url);
      await attendi(pagina, () => window.__visore.log.some((r) => r.cosa === 'file dal sistema operativo non ritirato'));
      await pausa();
      const v = await visore(pagina);
      assert.deepEqual(v.avvisi, [{ testo: caso.testo, tipo: 'error' }]);
      if (caso.testo.startsWith('tradotto')) {
        assert.deepEqual(v.tradotti, [{ k: 'viewer.errors.fileTooBig', p: { size: '> 1024', limit: 100 } }]);
      }
      const [motivo] = await messaggi(pagina, 'file dal sistema operativo non ritirato');
      assert.equal(motivo.motivo, ('troppo-grande: ' + 'x'.repeat(200)).slice(0, 80));
      assert.equal(await inArrivo(pagina), false);
      assert.deepEqual(v.aperti, []);
      assert.equal((await chiamate(pagina, 'file_in_attesa')).length, 1);
    } finally {
      await chiudi(pagina);
    }
  });
}

test('another refusal is logged without a notice', async () => {
  const pagina = await nuovaPagina(ambiente.browser, { risposte: { file_in_attesa: [{ errore: 'gettone-sconosciuto' }] } });
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await attendi(pagina, () => window.__visore.log.some((r) => r.cosa === 'file dal sistema operativo non ritirato'));
    assert.deepEqual((await visore(pagina)).avvisi, []);
    assert.equal(await inArrivo(pagina), false);
  } finally {
    await chiudi(pagina);
  }
});

test('a model dropped on the page tells the shell once; the wrapper keeps this and the result', async () => {
  const pagina = await nuovaPagina(ambiente.browser, {
    risposte: { file_in_attesa: [{ valore: null, sempre: true }], nessun_percorso: [{ errore: 'qualunque', sempre: true }] }
  });
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await prontoNelGuscio(pagina);
    const risultato = await pagina.evaluate(() => window.handleFile(new File(['ab'], 'trascinato.obj')));
    assert.equal(risultato, 'aperto:trascinato.obj');
    await pausa();
    assert.equal((await chiamate(pagina, 'nessun_percorso')).length, 1);
    // Opening by the native road (the test entry) tells nothing.
    await pagina.evaluate(() => window.TarnoPonte.apri(new File(['abc'], 'nativo.stl')));
    await pausa();
    assert.equal((await chiamate(pagina, 'nessun_percorso')).length, 1);
    assert.deepEqual((await visore(pagina)).eventi, ['handleFile:trascinato.obj', 'setModelSource:true', 'handleFile:nativo.stl']);
  } finally {
    await chiudi(pagina);
  }
});

test('installed web app: the last launched file wins and the resume question answers false', async () => {
  const pagina = await nuovaPagina(ambiente.browser, {
    guscio: false,
    ipc: false,
    orologio: true,
    prima: [pwaFinta]
  });
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await pagina.evaluate(() =>
      window.__consumatore({
        files: [
          { getFile: async () => new File(['aaa'], 'primo.stl') },
          { getFile: async () => new File(['bbbb'], 'secondo.step') }
        ]
      })
    );
    await pagina.evaluate(() => {
      window.__ripresa = 'attesa';
      window.TarnoPonte.riprendereSiPuo((x) => (window.__ripresa = x));
    });
    await pagina.clock.runFor(10);
    await attendi(pagina, () => window.__visore.aperti.length === 1);
    assert.deepEqual((await visore(pagina)).aperti.map((a) => [a.nome, a.byte]), [['secondo.step', 4]]);
    assert.deepEqual(await messaggi(pagina, 'file dalla PWA'), [{ nome: 'secondo.step', byte: 4, runtime: 'pwa' }]);
    assert.equal(await pagina.evaluate(() => window.__ripresa), 'attesa', 'the answer waits 800 ms');
    await pagina.clock.runFor(800);
    assert.equal(await pagina.evaluate(() => window.__ripresa), false);
    assert.equal(await inArrivo(pagina), true, 'the drop zone stays hidden while a file arrives');
    assert.equal(await pagina.evaluate(() => [window.TarnoPonte.pwa, window.TarnoPonte.desktop, !!window.handleFile.__ponte].join()), 'true,false,false');
  } finally {
    await chiudi(pagina);
  }
});

test('installed web app opened from its icon: drop zone back 800 ms after readiness, resume allowed', async () => {
  const pagina = await nuovaPagina(ambiente.browser, { guscio: false, ipc: false, orologio: true, prima: [pwaFinta] });
  try {
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await pagina.evaluate(() => {
      window.__ripresa = 'attesa';
      window.TarnoPonte.riprendereSiPuo((x) => (window.__ripresa = x));
      window.__consumatore({ files: [] }); // a launch without files changes nothing
    });
    await pagina.clock.runFor(1); // readiness
    await pagina.clock.runFor(790);
    assert.equal(await inArrivo(pagina), true);
    await pagina.clock.runFor(20);
    assert.equal(await inArrivo(pagina), false);
    assert.equal(await pagina.evaluate(() => window.__ripresa), true);
  } finally {
    await chiudi(pagina);
  }
});

// Before the bridge: standalone display mode and a launch queue whose consumer the test calls.
function pwaFinta() {
  const originale = window.matchMedia.bind(window);
  window.matchMedia = (q) =>
    q === '(display-mode: standalone)' ? { matches: true, media: q, addListener() {}, removeListener() {} } : originale(q);
  Object.defineProperty(window, 'launchQueue', {
    configurable: true,
    value: { setConsumer: (fn) => (window.__consumatore = fn) }
  });
}

test('reload keys probe first: the veil when the server is down, a reload when it is up', async () => {
  const pagina = await nuovaPagina(ambiente.browser, { risposte: { file_in_attesa: [{ valore: null, sempre: true }] } });
  try {
    const stato = await salute(pagina, 'giu');
    await pagina.goto(ambiente.server.origine + '/visore.html');
    await prontoNelGuscio(pagina);
    await pagina.evaluate(() => (window.__stessaPagina = true));
    const tasti = [['F5', 1], ['Control+r', 1], ['Control+Shift+R', 1], ['Meta+r', 1], ['r', 0], ['Shift+F6', 0]];
    for (const [tasto, sonde] of tasti) {
      const prima = stato.richieste;
      await pagina.keyboard.press(tasto);
      if (sonde) await finche(() => stato.richieste > prima);
      await pausa(200);
      assert.equal(stato.richieste - prima, sonde, tasto);
    }
    await attendi(pagina, () => document.querySelector('#tarno-connessione.aperto') !== null);
    assert.equal(await pagina.evaluate(() => window.__stessaPagina), true);

    stato.modo = 'ok';
    const ricaricata = pagina.waitForEvent('load');
    await pagina.keyboard.press('F5');
    await ricaricata;
    assert.equal(await pagina.evaluate(() => window.__stessaPagina), undefined);
  } finally {
    await chiudi(pagina);
  }
});

test('the context menu stays only where text is typed', async () => {
  for (const guscio of [true, false]) {
    const pagina = await nuovaPagina(ambiente.browser, { guscio, risposte: { file_in_attesa: [{ valore: null, sempre: true }] } });
    try {
      await pagina.goto(ambiente.server.origine + '/visore.html');
      for (const id of ['campo', 'testo', 'modificabile', 'dentro', 'piano', 'quota-btn']) {
        await pagina.click('#' + id, { button: 'right' });
      }
      const menu = (await visore(pagina)).menu.map((m) => [m.id, m.bloccato]);
      assert.deepEqual(menu, [
        ['campo', false],
        ['testo', false],
        ['modificabile', false],
        ['dentro', false],
        ['piano', guscio],
        ['quota-btn', guscio]
      ]);
    } finally {
      await chiudi(pagina);
    }
  }
});

// The shell hands a file with the action "quota"; the viewer shows it; the price may come.
async function paginaQuota() {
  const pagina = await nuovaPagina(ambiente.browser, {
    orologio: true,
    risposte: {
      file_in_attesa: [{ valore: { gettone: 'q', nome: 'pezzo.step', byte: 2, azione: 'quota' } }, { valore: null, sempre: true }],
      contenuto_file: [{ byte: [1, 2] }]
    }
  });
  await pagina.goto(ambiente.server.origine + '/visore.html');
  await pagina.clock.runFor(1);
  await attendi(pagina, () => window.__visore.aperti.length === 1);
  return pagina;
}

const mostraModello = (pagina, nome) =>
  pagina.evaluate((n) => {
    window.App.lastFileName = n;
    window.App.modelTriangles = new Float32Array(9);
  }, nome);

test('automatic quote: clicks once as soon as a price is shown', async () => {
  const pagina = await paginaQuota();
  try {
    await pagina.clock.runFor(2000);
    await mostraModello(pagina, 'pezzo.step');
    await pagina.evaluate(() => (document.getElementById('quota-prezzo').textContent = 'Prezzo in arrivo…'));
    await pagina.clock.runFor(1000);
    assert.equal((await visore(pagina)).clic, 0, 'no digit, no price');
    await pagina.evaluate(() => (document.getElementById('quota-prezzo').textContent = '€ 42,50'));
    await pagina.clock.runFor(500);
    await pagina.clock.runFor(60000);
    assert.equal((await visore(pagina)).clic, 1);
    const [dati] = await messaggi(pagina, 'quota dal tasto destro');
    assert.equal(dati.conPrezzo, true);
    assert.ok(dati.dopoMs >= 3000 && dati.dopoMs <= 4000, String(dati.dopoMs));
  } finally {
    await chiudi(pagina);
  }
});

test('automatic quote: without a price it clicks after 30 s, not before', async () => {
  const pagina = await paginaQuota();
  try {
    await mostraModello(pagina, 'pezzo.step');
    await pagina.evaluate(() => (document.getElementById('quota-prezzo').style.display = 'none'));
    await pagina.evaluate(() => (document.getElementById('quota-prezzo').textContent = '€ 1'));
    await pagina.clock.runFor(29900);
    assert.equal((await visore(pagina)).clic, 0, 'a hidden price is no price');
    await pagina.clock.runFor(700);
    assert.equal((await visore(pagina)).clic, 1);
    const [dati] = await messaggi(pagina, 'quota dal tasto destro');
    assert.equal(dati.conPrezzo, false);
    assert.ok(dati.dopoMs > 30000 && dati.dopoMs <= 30600, String(dati.dopoMs));
  } finally {
    await chiudi(pagina);
  }
});

test('automatic quote: another model or a hidden button is never clicked, and polling ends at 180 s', async () => {
  const pagina = await paginaQuota();
  try {
    await mostraModello(pagina, 'altro.stl');
    await pagina.evaluate(() => (document.getElementById('quota-prezzo').textContent = '€ 9'));
    await pagina.clock.runFor(60000);
    await mostraModello(pagina, 'pezzo.step');
    await pagina.evaluate(() => (document.getElementById('quota-btn').style.display = 'none'));
    await pagina.clock.runFor(121000);
    assert.equal((await visore(pagina)).clic, 0);
    // Past 180 s everything is in place, but nobody is polling any more.
    await pagina.evaluate(() => (document.getElementById('quota-btn').style.display = ''));
    await pagina.clock.runFor(30000);
    assert.equal((await visore(pagina)).clic, 0);
    assert.deepEqual(await messaggi(pagina, 'quota dal tasto destro'), []);
  } finally {
    await chiudi(pagina);
  }
});
