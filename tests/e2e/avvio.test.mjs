// The shell starts for real: window, startup page, health check, viewer, single instance,
// window geometry, failed start-up.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi, finestre, proprieta, geometria,
  xdotool, premi, pausa, BASE, IDENTIFICATORE,
} from './ambiente.mjs';

const visore = new Visore();
before(async () => { await avviaDesktop(); await visore.avvia(); });
after(async () => { await visore.ferma(); fermaDesktop(); });
beforeEach(async () => { await visore.reset(); });

const caricate = async () => visore.eventi('caricata');
const primaCaricata = async () => (await caricate())[0];
const massimizzata = async (id) => /MAXIMIZED_VERT.*MAXIMIZED_HORZ|MAXIMIZED_HORZ.*MAXIMIZED_VERT/
  .test(await proprieta(id, '_NET_WM_STATE'));

test('first start: window shown maximised, startup page, then the viewer with the marker', async () => {
  const casa = new Casa();
  const shell = new Shell(casa);
  try {
    const id = await shell.finestra();
    const pagina = await attendi(primaCaricata, 'il visore caricato');
    assert.equal(pagina.indirizzo, `${BASE}/viewer?desktop=1`);
    assert.deepEqual(pagina.guscio, { versione: '1.1.0' });
    assert.ok(pagina.classi.includes('pelto-desktop'));
    assert.ok(await attendi(() => massimizzata(id), 'finestra massimizzata', 5000));
    const titolo = await xdotool('getwindowname', id);
    assert.equal(titolo, 'Tarno 3D Viewer');
    // Instance and class are the desktop entry's id, as the app id is under Wayland.
    assert.match(await proprieta(id, 'WM_CLASS'), new RegExp(`= "${IDENTIFICATORE}", "${IDENTIFICATORE}"$`, 'm'));
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('a second launch opens no window, hands over and ends', async () => {
  const casa = new Casa();
  const prima = new Shell(casa);
  try {
    await prima.finestra();
    await attendi(primaCaricata, 'il visore caricato');
    const seconda = new Shell(casa);
    const esito = await Promise.race([seconda.fine, pausa(15000).then(() => null)]);
    assert.ok(esito, 'the second launch must end by itself');
    assert.equal(esito.codice, 0);
    await pausa(500);
    assert.equal((await finestre()).length, 1);
    assert.equal(prima.processo.exitCode, null, 'the first instance keeps running');
  } finally {
    await prima.termina();
    casa.pulisci();
  }
});

test('geometry is remembered: closed restored at a size and place, it comes back there', async () => {
  const casa = new Casa();
  try {
    const prima = new Shell(casa);
    const id = await prima.finestra();
    await attendi(() => massimizzata(id), 'finestra massimizzata', 5000);
    await xdotool('windowactivate', '--sync', id).catch(() => {});
    const { execFileSync } = await import('node:child_process');
    execFileSync('wmctrl', ['-i', '-r', id, '-b', 'remove,maximized_vert,maximized_horz']);
    await pausa(300);
    execFileSync('wmctrl', ['-i', '-r', id, '-e', '0,120,90,1100,700']);
    await attendi(async () => (await geometria(id)).larghezza === 1100, 'ridimensionata', 5000);
    const voluta = await geometria(id);
    execFileSync('wmctrl', ['-i', '-c', id]);
    const fine = await Promise.race([prima.fine, pausa(10000).then(() => null)]);
    assert.ok(fine, 'closing the window ends the process');
    assert.ok(fs.existsSync(path.join(casa.cartellaApp(), 'finestra.json')));

    const seconda = new Shell(casa);
    try {
      const id2 = await seconda.finestra();
      await pausa(1000);
      const g = await geometria(id2);
      assert.equal(await massimizzata(id2), false);
      assert.equal(g.larghezza, voluta.larghezza);
      assert.equal(g.altezza, voluta.altezza);
      assert.ok(Math.abs(g.x - voluta.x) <= 2 && Math.abs(g.y - voluta.y) <= 2, `${JSON.stringify(g)} vs ${JSON.stringify(voluta)}`);
    } finally {
      await seconda.termina();
    }
  } finally {
    casa.pulisci();
  }
});

test('server down: no viewer; once it is back, "Riprova" opens the viewer', async () => {
  await visore.salute('giu');
  const casa = new Casa();
  const shell = new Shell(casa);
  try {
    const id = await shell.finestra();
    await pausa(3000);
    assert.equal((await caricate()).length, 0, 'the viewer must not open while the server is down');
    await visore.salute('ok');
    await pausa(1500);
    assert.equal((await caricate()).length, 0, 'the page has no timer of its own');
    // The absent view is the only one with a button: Tab reaches it, Return presses it.
    await premi(id, 'Tab', 'Return');
    const pagina = await attendi(primaCaricata, 'il visore dopo Riprova');
    assert.equal(pagina.indirizzo, `${BASE}/viewer?desktop=1`);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('health passes but the viewer page fails: the absent view with "Riprova", which then opens it', async () => {
  for (const guasto of ['chiuso', 'rinvio']) {
    await visore.reset();
    await visore.scenario({ visore_guasto: guasto });
    const casa = new Casa();
    const shell = new Shell(casa);
    try {
      const id = await shell.finestra();
      await pausa(3000);
      assert.equal((await caricate()).length, 0, `${guasto}: the viewer cannot have loaded`);
      await visore.scenario({ visore_guasto: null });
      // The absent view is the only one with a button: Tab reaches it, Return presses it.
      await premi(id, 'Tab', 'Return');
      const pagina = await attendi(primaCaricata, `${guasto}: il visore dopo Riprova`, 15000);
      assert.equal(pagina.indirizzo, `${BASE}/viewer?desktop=1`);
    } finally {
      await shell.termina();
      casa.pulisci();
    }
  }
});

test('without a display start-up fails with status 101, no window and nothing written', async () => {
  const casa = new Casa();
  try {
    const shell = new Shell(casa, [], { env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
    const esito = await shell.fine;
    assert.equal(esito.codice, 101);
    assert.match(shell.uscita, /avvio di Tarno 3D Viewer non riuscito/);
    assert.equal(fs.existsSync(casa.cartellaApp()), false);
  } finally {
    casa.pulisci();
  }
});
