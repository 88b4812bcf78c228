// Hostile pages and bad files, in the real engine: nothing lands on the user's disk, nothing
// crashes the shell or swells its memory, nothing foreign becomes the window's top document, the
// default browser is not a spam target, and a bad window-state file does not stop the program.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi, finestre, premi, pausa, xdotool, geometria, proprieta,
  BASE,
} from './ambiente.mjs';

const visore = new Visore();
before(async () => { await avviaDesktop(); await visore.avvia(); });
after(async () => { await visore.ferma(); fermaDesktop(); });
beforeEach(async () => { await visore.reset(); });

const ALTRA = 'https://localhost:8444';   // another origin: same host, another port
const PROPRIA = 'https://localhost:8443';  // the viewer's own origin
const SCHERMO = { larghezza: 1600, altezza: 1000 };  // xvfb-run -s "-screen 0 1600x1000x24"
const CORPO_ALLEGATO = '#!/bin/sh\necho preso\n';
const IDENTIFICATORE = 'example.tarno.viewer.prova';

const ostili = async (passo) => (await visore.eventi('ostile')).filter((e) => !passo || e.passo === passo);
const vivo = (shell) => shell.processo.exitCode === null && shell.processo.signalCode === null;

// The shell's peak resident memory so far, in MiB.
function picco(shell) {
  const stato = fs.readFileSync(`/proc/${shell.processo.pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+) kB/.exec(stato)[1]) / 1024;
}

// Every regular file under `radice`, with its content's first bytes.
function fileSotto(radice) {
  const tutti = new Map();
  const visita = (d) => {
    for (const voce of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, voce.name);
      if (voce.isDirectory()) visita(p);
      else tutti.set(p, voce.isFile() ? fs.readFileSync(p).subarray(0, 64).toString('latin1') : '(non regolare)');
    }
  };
  visita(radice);
  return tutti;
}

// A launch whose HOME is the test's own, with a downloads folder, so a saved download would show.
function casaConCartelle() {
  const casa = new Casa();
  const scaricati = path.join(casa.radice, 'Scaricati');
  fs.mkdirSync(scaricati);
  fs.writeFileSync(path.join(casa.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Scaricati"\n');
  return { casa, scaricati, env: { HOME: casa.radice } };
}

// The viewer is still the window's top document and answers a real key press.
async function visoreInCima(id) {
  const prima = (await visore.eventi('tasto')).filter((e) => e.tasto === '0').length;
  await premi(id, '0');
  const e = await attendi(async () => (await visore.eventi('tasto')).filter((x) => x.tasto === '0')[prima],
    'il visore risponde al tasto 0', 15000);
  assert.equal(e.cima, true);
  assert.ok(e.indirizzo.startsWith(`${BASE}/viewer?desktop=1`), e.indirizzo);
}

async function lancia(casa, argomenti = [], env = {}) {
  const shell = new Shell(casa, argomenti, { env });
  const id = await shell.finestra();
  await attendi(async () => (await visore.eventi('caricata'))[0], 'il visore caricato');
  return { shell, id };
}

test('drive-by downloads from a frame land nowhere and delete nothing', async () => {
  const { casa, scaricati, env } = casaConCartelle();
  // A user's files with the names the page asks for.
  fs.writeFileSync(path.join(scaricati, 'tesi.odt'), 'la mia tesi');
  fs.writeFileSync(path.join(casa.radice, 'tesi.odt'), 'la mia tesi');
  const prima = fileSotto(casa.radice);
  await visore.scenario({ iframe: `${ALTRA}/__prova/ostile/scarica` });
  const { shell, id } = await lancia(casa, [], env);
  try {
    await attendi(async () => (await ostili('scarica'))[0], 'la pagina ostile ha finito', 20000);
    await pausa(2500);  // what the engine would save has arrived by now
    assert.ok(vivo(shell), 'the shell is alive');
    const dopo = fileSotto(casa.radice);
    for (const [p, inizio] of dopo) {
      assert.ok(!inizio.startsWith(CORPO_ALLEGATO), `a download was saved: ${p}`);
      if (prima.has(p)) continue;
      const relativo = path.relative(casa.radice, p);
      // The shell's own stores and the engine's profile are all that may appear.
      assert.match(relativo, /^(config|cache|dati)\//, `new file in the user's folders: ${relativo}`);
    }
    for (const p of [path.join(scaricati, 'tesi.odt'), path.join(casa.radice, 'tesi.odt')])
      assert.equal(fs.readFileSync(p, 'utf8'), 'la mia tesi', `${p} untouched`);
    await visoreInCima(id);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('bodies and headers the invocation function never sends: refused unread, no crash, no swelling; a key is never a path', async () => {
  const casa = new Casa();
  await visore.scenario({ iframe: `${PROPRIA}/__prova/ostile/corpi?dopo=1500` });
  const { shell, id } = await lancia(casa);
  try {
    const base = picco(shell);
    await attendi(async () => (await ostili('corpi'))[0], 'la pagina dei corpi ha finito', 30000);
    const esiti = Object.fromEntries((await visore.eventi('corpo')).map((e) => [e.nome, e.esito]));
    assert.ok(vivo(shell), 'the shell is alive');
    // Calls not made by the invocation function are refused before their body is read: a Blob
    // body (which the engine cannot hand over without crashing), a size header of a gigabyte.
    for (const nome of ['suggerimento-0', 'suggerimento-1', 'suggerimento-2', 'maiuscole', 'falso-segreto',
      'blob-json', 'blob-vuoto', 'blob-grezzo', 'formdata', 'parametri'])
      assert.match(esiti[nome], /^status 403: "comando non consentito"/, `${nome}: ${esiti[nome]}`);
    const crescita = picco(shell) - base;
    assert.ok(crescita < 256, `peak memory grew by ${crescita.toFixed(0)} MiB`);
    // Through the invocation function: a key made of "../" names an entry inside the cache folder.
    assert.equal(esiti.fuori, null);
    assert.deepEqual(esiti.riletto, [1, 2, 3, 250, 251, 252]);
    assert.equal(esiti.sovrascritte, null, 'the function keeps its own size and signature headers');
    const modelli = path.join(casa.cache, IDENTIFICATORE, 'modelli');
    for (const p of fileSotto(casa.radice).keys()) {
      assert.ok(!path.basename(p).includes('fuori'), `a key became a path: ${p}`);
      if (fs.readFileSync(p).equals(Buffer.from([1, 2, 3, 250, 251, 252])))
        assert.equal(path.dirname(p), modelli, `entry outside the cache folder: ${p}`);
    }
    assert.ok(Array.isArray(esiti.dopo), `the shell still answers commands: ${JSON.stringify(esiti.dopo)}`);
    await visoreInCima(id);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

// A real click inside the frame (top right of the viewer's area) is the user activation the
// engine asks of a frame before it may navigate the top document.
async function clicNellaCornice(id) {
  const g = await geometria(id);
  await xdotool('mousemove', '--window', id, String(g.larghezza - 196), '190');
  await xdotool('click', '1');
}

test('a frame of another origin cannot make its own document the window\'s top document', async () => {
  const casa = new Casa();
  await visore.scenario({ iframe: `${ALTRA}/__prova/ostile/cima` });
  const { shell, id } = await lancia(casa);
  try {
    await attendi(async () => (await ostili('cima-pronta'))[0], 'la cornice ostile pronta', 20000);
    for (const click of [1, 2]) {  // 1: a blob: document of its own; 2: about:blank
      await clicNellaCornice(id);
      await attendi(async () => (await ostili('cima')).find((e) => e.click === click), `click ${click}`, 10000);
      await pausa(1500);
      assert.deepEqual(await ostili('cima-presa'), [], 'the foreign document never ran as the top document');
      // The blob: document is refused at its response: the viewer stays as it was. about:blank
      // has no response: it is refused once it is the document, and the viewer comes back.
      if (click === 1) assert.equal((await visore.eventi('caricata')).length, 1, 'the viewer was never replaced');
    }
    assert.ok(vivo(shell));
    await xdotool('mousemove', '--window', id, '100', '300');  // the viewer's own area
    await xdotool('click', '1');
    await visoreInCima(id);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('script-opened windows reach the browser, at most one without a user gesture every few seconds', async () => {
  const casa = new Casa();
  await visore.scenario({ iframe: `${PROPRIA}/__prova/ostile/insistente` });
  const { shell, id } = await lancia(casa);
  try {
    await attendi(async () => (await ostili('insistente'))[0], 'la pagina insistente ha finito', 20000);
    await pausa(500);
    assert.deepEqual(casa.aperturaBrowser(), ['https://127.0.0.1/chi-siamo?n=1'],
      'the first window.open from a timer reaches the browser, the next four within 3.5 s do not');
    assert.ok((await ostili('apri')).every((e) => e.finestra === false), 'no window for the page');
    // A user's own click is never held back.
    await premi(id, '1');
    await attendi(() => casa.aperturaBrowser().length === 2, 'il clic dell\'utente nel browser', 10000);
    assert.equal(casa.aperturaBrowser()[1], 'https://127.0.0.1/chi-siamo');
    assert.equal((await finestre()).length, 1);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

function scriviStato(casa, stato) {
  fs.mkdirSync(casa.cartellaApp(), { recursive: true });
  fs.writeFileSync(path.join(casa.cartellaApp(), 'finestra.json'), typeof stato === 'string' ? stato : JSON.stringify(stato));
}

// Inside the screen; a maximised window is placed by the window manager (below its title bar).
async function dentroLoSchermo(id) {
  const g = await geometria(id);
  const massimizzata = (await proprieta(id, '_NET_WM_STATE')).includes('_NET_WM_STATE_MAXIMIZED_VERT');
  assert.ok(g.x >= 0 && g.y >= 0 && g.larghezza <= SCHERMO.larghezza && g.altezza <= SCHERMO.altezza,
    `window outside the screen: ${JSON.stringify(g)}`);
  if (!massimizzata)
    assert.ok(g.x + g.larghezza <= SCHERMO.larghezza && g.y + g.altezza <= SCHERMO.altezza,
      `window outside the screen: ${JSON.stringify(g)}`);
}

test('a bad window-state file never stops the program, and the window comes back onto the screen', async (t) => {
  const casi = [
    ['wrong types', { x: 40, y: 40, larghezza: 1000, altezza: 700, massimizzata: 'si', schermo_intero: [1] }],
    ['off the screen, as large as an int', { x: -100000, y: -100000, larghezza: 2147483647, altezza: 2147483647, massimizzata: false }],
    ['not JSON', '{"x": 1, '],
  ];
  for (const [nome, stato] of casi) {
    await t.test(nome, async () => {
      await visore.reset();
      const casa = new Casa();
      scriviStato(casa, stato);
      const { shell, id } = await lancia(casa);
      try {
        await attendi(async () => { const g = await geometria(id); return g.larghezza > 0 && g; }, 'geometria');
        await pausa(300);
        await dentroLoSchermo(id);
        assert.ok(vivo(shell));
        await visoreInCima(id);
      } finally {
        await shell.termina();
        casa.pulisci();
      }
    });
  }
});

test('a termination signal saves the window state; the next start brings it back', async () => {
  const casa = new Casa();
  scriviStato(casa, { x: 60, y: 50, larghezza: 1000, altezza: 700, massimizzata: false, schermo_intero: false });
  let { shell, id } = await lancia(casa);
  try {
    await xdotool('windowsize', id, '900', '640');
    await xdotool('windowmove', id, '150', '120');
    await attendi(async () => { const g = await geometria(id); return g.larghezza === 900 && g.altezza === 640; },
      'la nuova misura');
    await pausa(300);
    const prima = await geometria(id);
    shell.processo.kill('SIGTERM');
    const fine = await shell.fine;
    assert.equal(fine.codice, 0, 'a clean end');
    const salvato = JSON.parse(fs.readFileSync(path.join(casa.cartellaApp(), 'finestra.json'), 'utf8'));
    assert.equal(salvato.larghezza, 900);
    assert.equal(salvato.altezza, 640);
    await visore.reset();
    ({ shell, id } = await lancia(casa));
    await attendi(async () => (await geometria(id)).larghezza === 900, 'la misura salvata');
    const dopo = await geometria(id);
    assert.deepEqual([dopo.larghezza, dopo.altezza], [900, 640]);
    assert.ok(Math.abs(dopo.x - prima.x) <= 2 && Math.abs(dopo.y - prima.y) <= 2,
      `same place: ${JSON.stringify(prima)} → ${JSON.stringify(dopo)}`);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('a FIFO and a link to /dev/zero named like models are skipped; the window stays responsive', async () => {
  const casa = new Casa();
  const fifo = path.join(casa.radice, 'tubo.stl');
  execFileSync('mkfifo', [fifo]);
  const zero = path.join(casa.radice, 'zero.stl');
  fs.symlinkSync('/dev/zero', zero);
  const { shell, id } = await lancia(casa, [fifo, zero]);
  try {
    await visoreInCima(id);
    await pausa(1000);
    assert.deepEqual(await visore.eventi('handleFile'), []);
    assert.ok(vivo(shell));
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});
