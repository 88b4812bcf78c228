// The shell in a Wayland session (headless Weston): the window's app id, the viewer, models from
// the first and a second launch, the exported menu, the save dialog, the window state and the
// end-of-work notification. What needs X11 tools (window lists, key presses) stays in tests/e2e.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { promisify } from 'node:util';
import {
  RADICE, IDENTIFICATORE, Visore, Casa, Shell, attendi, pausa, sceltaFile, confermaSceltaFile,
} from '../e2e/ambiente.mjs';
import { Weston, richiesteFinestra } from './weston.mjs';

const esegui = promisify(execFile);
const PYTHON = '/usr/bin/python3';
const BUS = path.join(RADICE, 'tests/e2e/bus.py');
const OGGETTO = `/${IDENTIFICATORE.replaceAll('.', '/')}`;
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');

const weston = new Weston();
const visore = new Visore();
before(async () => { await weston.avvia(); await visore.avvia(); });
after(async () => { await visore.ferma(); await weston.ferma(); });
beforeEach(async () => { await visore.reset(); });

const avvia = (casa, argomenti = [], env = {}) => new Shell(casa, argomenti, { env: { ...weston.env(), ...env } });
const caricato = async () => (await visore.eventi('caricata')).length > 0;
const aperti = async () => (await visore.eventi('handleFile')).sort((a, b) => a.seq - b.seq);
const apertoN = (n) => async () => { const a = await aperti(); return a.length >= n ? a[n - 1] : null; };
const py = async (...argomenti) => (await esegui(PYTHON, [BUS, ...argomenti], { timeout: 20000 })).stdout.trim();
const statoSalvato = (casa) => JSON.parse(fs.readFileSync(path.join(casa.cartellaApp(), 'finestra.json'), 'utf8'));
const richieste = (shell, nome) => richiesteFinestra(shell.uscita).filter((r) => r.richiesta === nome);

// A binary STL of `n` triangles, zero normals and attributes, its header carrying `seme`: the
// stand-in viewer exports it again as the same bytes with a zero header.
function stl(cartella, nome, n = 3) {
  const b = Buffer.alloc(84 + 50 * n);
  b.write(`tarno ${nome}`.padEnd(80, ' '), 0, 'latin1');
  b.writeUInt32LE(n, 80);
  for (let t = 0; t < n; t++) for (let k = 0; k < 9; k++) b.writeFloatLE(((t * 5 + k * 3) % 7) * 2.5, 84 + 50 * t + 12 + 4 * k);
  const p = path.join(cartella, nome);
  fs.writeFileSync(p, b);
  return { percorso: p, byte: b, sha256: sha(b) };
}

test('the app id is the desktop entry\'s id; viewer, launches with exact bytes, exported menu, save dialog, state at exit', async () => {
  const casa = new Casa();
  const modelli = path.join(casa.radice, 'modelli');
  fs.mkdirSync(modelli);
  const primo = stl(modelli, 'primo.stl');
  const secondo = stl(modelli, 'secondo.stl', 4);
  const shell = avvia(casa, [primo.percorso]);
  try {
    await attendi(caricato, 'il visore caricato');
    const a1 = await attendi(apertoN(1), 'il primo modello');
    assert.deepEqual([a1.nome, a1.sha256, a1.byte], ['primo.stl', primo.sha256, primo.byte.length]);
    // One toplevel, named for the entry from its first request on; a first start is maximised.
    assert.deepEqual(richieste(shell, 'set_app_id').map((r) => r.argomenti), [`"${IDENTIFICATORE}"`]);
    assert.deepEqual(richieste(shell, 'set_title').map((r) => r.argomenti), ['"Tarno 3D Viewer"']);
    assert.equal(richieste(shell, 'set_maximized').length, 1);

    // A second launch hands its model over and ends.
    const seconda = avvia(casa, [secondo.percorso]);
    const esito = await Promise.race([seconda.fine, pausa(15000).then(() => null)]);
    assert.deepEqual(esito, { codice: 0, segnale: null });
    assert.deepEqual(richieste(seconda, 'set_app_id'), [], 'the second launch shows no window');
    const a2 = await attendi(apertoN(2), 'il secondo modello');
    assert.deepEqual([a2.nome, a2.sha256, a2.byte], ['secondo.stl', secondo.sha256, secondo.byte.length]);

    // The menu bar and its actions on the session bus, as the desktop reaches them.
    const barra = JSON.parse(await attendi(() => py('menu', IDENTIFICATORE, `${OGGETTO}/menus/menubar`), 'la barra dei menu'));
    assert.deepEqual(barra.map((m) => m.etichetta), ['File', 'Vista', 'Aiuto']);
    assert.deepEqual(barra[0].voci[1].voci.map((v) => v.etichetta), ['secondo.stl', 'primo.stl', undefined, 'Svuota elenco']);
    assert.deepEqual(JSON.parse(await py('azioni', IDENTIFICATORE, OGGETTO)), { menu: true, 'menu-inattivo': false });

    // "Esporta come → STL": the real save dialog proposes the model's folder and name.
    await py('attiva', IDENTIFICATORE, OGGETTO, 'esporta:stl');
    const dialogo = await attendi(sceltaFile, 'il dialogo di salvataggio');
    assert.deepEqual(dialogo, { programma: IDENTIFICATORE, nome: 'secondo.stl', cartella: modelli, filtri: ['STL'] });
    assert.ok(await confermaSceltaFile('esportato.stl'));
    const [esportato] = await attendi(async () => { const e = await visore.eventi('esportato'); return e.length ? e : null; }, 'l\'esportazione');
    assert.equal(esportato.esito, true);
    const atteso = Buffer.from(secondo.byte);
    atteso.fill(0, 0, 80);
    assert.deepEqual(fs.readFileSync(path.join(modelli, 'esportato.stl')), atteso);

    // "Esci": status 0; the state says maximised, with the size it had before, and no position.
    await py('attiva', IDENTIFICATORE, OGGETTO, 'esci');
    const fine = await Promise.race([shell.fine, pausa(15000).then(() => null)]);
    assert.deepEqual(fine, { codice: 0, segnale: null });
    const stato = statoSalvato(casa);
    assert.deepEqual(Object.keys(stato), ['larghezza', 'altezza', 'massimizzata', 'schermo_intero']);
    assert.equal(stato.massimizzata, true);
    assert.equal(stato.schermo_intero, false);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('a remembered size and full-screen state come back; a position from an X11 session is kept, none invented', async () => {
  const casi = [
    { salvato: { x: 120, y: 90, larghezza: 1100, altezza: 700, massimizzata: false, schermo_intero: false },
      richiesta: 'set_window_geometry', atteso: { x: 120, y: 90, larghezza: 1100, altezza: 700, massimizzata: false, schermo_intero: false } },
    { salvato: { larghezza: 1000, altezza: 640, massimizzata: false, schermo_intero: true },
      richiesta: 'set_fullscreen', atteso: { larghezza: 1000, altezza: 640, massimizzata: false, schermo_intero: true } },
  ];
  for (const caso of casi) {
    const casa = new Casa();
    fs.mkdirSync(casa.cartellaApp(), { recursive: true });
    fs.writeFileSync(path.join(casa.cartellaApp(), 'finestra.json'), JSON.stringify(caso.salvato));
    const shell = avvia(casa);
    try {
      await attendi(caricato, 'il visore caricato');
      assert.equal(richieste(shell, 'set_maximized').length, 0, 'remembered state: not maximised');
      if (caso.richiesta === 'set_window_geometry') {
        // The inner size; the window's geometry adds the title bar GTK draws itself there.
        const [, larghezza, altezza] = (richieste(shell, 'set_window_geometry').at(-1)?.argomenti ?? '').match(/, (\d+), (\d+)$/);
        assert.equal(Number(larghezza), 1100);
        assert.ok(altezza >= 700 && altezza < 800, altezza);
      } else {
        assert.equal(richieste(shell, 'set_fullscreen').length, 1);
      }
      await visore.reset();
      await shell.termina();  // SIGTERM at logout: the state is written as at a close
      assert.deepEqual(statoSalvato(casa), caso.atteso);
    } finally {
      await shell.termina();
      casa.pulisci();
    }
  }
});

test('the end-of-work notification comes while the window is in the background', async () => {
  const sulBus = [];
  const ascolto = spawn(PYTHON, [path.join(RADICE, 'tests/e2e/strumenti/bus.py')], { stdio: ['ignore', 'pipe', 'inherit'] });
  readline.createInterface({ input: ascolto.stdout }).on('line', (riga) => sulBus.push(JSON.parse(riga)));
  const casa = new Casa();
  let shell;
  try {
    await attendi(() => sulBus.some((e) => e.tipo === 'pronto'), 'il servizio di notifiche di prova', 15000);
    await visore.scenario({ passi_avanzamento: [{ dopo_ms: 1500, occupato: true }, { dopo_ms: 7000, occupato: false }] });
    // Headless Weston has no seat: the window never has the keyboard focus.
    shell = avvia(casa, [], { LANGUAGE: 'fr' });
    const notifica = await attendi(() => sulBus.find((e) => e.tipo === 'notifica'), 'la notifica', 30000);
    assert.equal(notifica.titolo, 'Tarno 3D Viewer');
    assert.equal(notifica.corpo, 'Le calcul est terminé.');
    assert.equal(notifica.voce, IDENTIFICATORE);
    const voce = `application://${IDENTIFICATORE}.desktop`;
    assert.ok(sulBus.some((e) => e.tipo === 'lanciatore' && e.voce === voce), 'launcher progress for the entry');
  } finally {
    ascolto.kill();
    await shell?.termina();
    casa.pulisci();
  }
});
