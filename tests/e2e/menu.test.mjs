// The native menu as the desktop sees it: the menu bar and actions the application exports on
// the session bus, in the user's language; the recent-files submenu; every item's action driven
// through the exported actions; real key presses for the accelerators and the open dialog.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { pathToFileURL } from 'node:url';
import {
  RADICE, Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi, premi, proprieta, xdotool, chiudi, pausa,
  IDENTIFICATORE,
} from './ambiente.mjs';

const esegui = promisify(execFile);
// Debian's interpreter, with python3-gi (a python3 earlier on PATH may lack it).
const PYTHON = '/usr/bin/python3';
const BUS = path.join(RADICE, 'tests/e2e/bus.py');
const NOME_BUS = IDENTIFICATORE;
const OGGETTO = '/example/tarno/viewer/prova';

async function py(...argomenti) {
  const { stdout } = await esegui(PYTHON, [BUS, ...argomenti], { timeout: 20000 });
  return stdout.trim();
}
const barra = async () => JSON.parse(await py('menu', NOME_BUS, `${OGGETTO}/menus/menubar`));
const attiva = (id) => py('attiva', NOME_BUS, OGGETTO, id);
const recenti = async () => (await barra())[0].voci[1].voci;
// The application's message boxes, with the texts they show (through accessibility).
const riquadri = async () => JSON.parse(await py('finestre', IDENTIFICATORE)).filter((f) => f.ruolo === 'alert');

// Waits for a box showing `testo`, then closes every box (they are not the main window).
async function riquadro(shellId, testo) {
  const r = await attendi(async () => (await riquadri()).find((f) => f.testi.includes(testo)), `riquadro «${testo}»`);
  const altre = await xdotool('search', '--onlyvisible', '--name', '^(Informazioni su )?Tarno 3D Viewer$').catch(() => '');
  for (const id of altre.split('\n').filter(Boolean)) if (id !== shellId) await chiudi(id);
  await attendi(async () => (await riquadri()).length === 0, 'riquadri chiusi');
  return r;
}

const visore = new Visore();
before(async () => { await avviaDesktop(); await visore.avvia(); });
after(async () => { await visore.ferma(); fermaDesktop(); });
beforeEach(async () => { await visore.reset(); });

function modello(cartella, nome) {
  fs.mkdirSync(cartella, { recursive: true });
  const p = path.join(cartella, nome);
  fs.writeFileSync(p, `solid ${nome}\nendsolid\n`);
  return p;
}
const aperti = async () => (await visore.eventi('handleFile')).sort((a, b) => a.seq - b.seq);
const apertoN = (n) => async () => { const a = await aperti(); return a.length >= n ? a[n - 1] : null; };

test('the exported menu bar in the user\'s language, the empty recent-files submenu disabled', async () => {
  const casi = [
    { lingua: 'it', alto: ['File', 'Vista', 'Aiuto'], mostra: 'Mostra nella cartella', vuoto: '(nessun file)' },
    { lingua: 'en', alto: ['File', 'View', 'Help'], mostra: 'Show in folder', vuoto: '(no files)' },
    { lingua: 'de_AT', alto: ['Datei', 'Ansicht', 'Hilfe'], mostra: 'Im Ordner anzeigen', vuoto: '(keine Dateien)' },
    { lingua: 'pt_BR:en_US', alto: ['File', 'Vista', 'Aiuto'], mostra: 'Mostra nella cartella', vuoto: '(nessun file)' },
  ];
  for (const caso of casi) {
    const casa = new Casa();
    const shell = new Shell(casa, [], { env: { LANGUAGE: caso.lingua } });
    try {
      await shell.finestra();
      const b = await attendi(barra, `barra dei menu (${caso.lingua})`);
      assert.deepEqual(b.map((m) => m.etichetta), caso.alto, caso.lingua);
      assert.equal(b[0].voci.find((v) => v.id === 'mostra').etichetta, caso.mostra);
      assert.deepEqual(b[0].voci[1].voci, [{ etichetta: caso.vuoto, azione: 'app.menu-inattivo', id: 'recenti_vuoto' }]);
      assert.deepEqual(JSON.parse(await py('azioni', NOME_BUS, OGGETTO)), { menu: true, 'menu-inattivo': false });
      if (caso.lingua === 'it') {
        const voce = (etichetta, id) => ({ etichetta, azione: 'app.menu', id });
        const sep = { separatore: true };
        assert.deepEqual(b, [
          { etichetta: 'File', voci: [
            voce('Apri…', 'apri'),
            { etichetta: 'Apri recenti', voci: [{ etichetta: '(nessun file)', azione: 'app.menu-inattivo', id: 'recenti_vuoto' }] },
            sep,
            { etichetta: 'Esporta come', voci: ['stl', 'obj', 'ply', '3mf', 'glb'].map((f) => voce(f.toUpperCase(), `esporta:${f}`)) },
            voce('Mostra nella cartella', 'mostra'),
            sep,
            voce('Esci', 'esci'),
          ] },
          { etichetta: 'Vista', voci: [voce('Schermo intero', 'schermo_intero'), voce('Ricarica', 'ricarica')] },
          { etichetta: 'Aiuto', voci: [
            voce('Apri il visore nel browser', 'pagina'), voce('Controlla aggiornamenti', 'aggiornamenti'),
            voce('Svuota la cache dei modelli', 'svuota_cache'), sep, voce('Informazioni su Tarno 3D Viewer', 'versione'),
          ] },
        ]);
      }
    } finally {
      await shell.termina();
      casa.pulisci();
    }
  }
});

test('every item\'s action through the exported actions: recent files, show in folder, export, cache, about, browser, exit', async () => {
  const casa = new Casa();
  const registro = path.join(casa.radice, 'gestore-file.log');
  const gestore = spawn(PYTHON, [BUS, 'gestore-file', registro], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((risolvi, rifiuta) => {
    gestore.stdout.on('data', (d) => { if (String(d).includes('pronto')) risolvi(); });
    gestore.once('exit', (c) => rifiuta(new Error(`gestore di file uscito: ${c}`)));
  });
  const shell = new Shell(casa);
  try {
    const id = await shell.finestra();
    await attendi(async () => (await visore.eventi('caricata')).length > 0, 'visore caricato');
    await attendi(barra, 'barra dei menu');

    // Before any model: the text-26 box, nothing asked of the file manager.
    await attiva('mostra');
    await riquadro(id, 'Questo modello non è stato aperto da un file del computer.');

    const dati = path.join(casa.radice, 'modelli');
    const file = [modello(dati, 'a.stl'), modello(dati, 'b.stl'), modello(dati, 'x_y & z.stl')];
    for (const [i, p] of file.entries()) {
      const seconda = new Shell(casa, [p]);
      assert.equal((await seconda.fine).codice, 0);
      await attendi(apertoN(i + 1), `modello ${i + 1}`);
    }
    // Newest first, each name as it is (GTK's mnemonic marker doubled so that it shows as typed).
    const voce = (etichetta, id) => ({ etichetta, azione: 'app.menu', id });
    await attendi(async () => (await recenti()).length === 5, 'tre file recenti');
    assert.deepEqual(await recenti(), [
      voce('x__y & z.stl', 'recente:0'), voce('b.stl', 'recente:1'), voce('a.stl', 'recente:2'),
      { separatore: true }, voce('Svuota elenco', 'svuota_recenti'),
    ]);

    await attiva('recente:-1');
    await attiva('recente:+2');
    const quarto = await attendi(apertoN(4), 'il file recente 2');
    assert.equal(quarto.nome, 'a.stl');

    // The current model is a.stl again: the file manager is asked to show it.
    await attiva('mostra');
    await attendi(() => fs.existsSync(registro) && fs.readFileSync(registro, 'utf8').includes('ShowItems'), 'ShowItems');
    assert.equal(fs.readFileSync(registro, 'utf8'), `ShowItems ${pathToFileURL(file[0]).href}\n`);

    await attiva('esporta:STL');
    await attiva('esporta:3mf');
    await attendi(async () => (await visore.eventi('esporta')).length > 0, 'esportazione');
    await pausa(300);
    assert.deepEqual((await visore.eventi('esporta')).map((e) => e.formato), ['3mf']);

    const modelli = path.join(casa.cache, 'example.tarno.viewer.prova', 'modelli');
    fs.mkdirSync(modelli, { recursive: true });
    fs.writeFileSync(path.join(modelli, `${'0'.repeat(64)}.bin`), 'x');
    await attiva('svuota_cache');
    await riquadro(id, 'Cache dei modelli svuotata.');
    assert.deepEqual(fs.readdirSync(modelli), []);

    await attiva('versione');
    await attendi(async () => (await xdotool('search', '--onlyvisible', '--name', '^Informazioni su Tarno 3D Viewer$').catch(() => '')) !== '',
      'titolo della finestra delle informazioni');
    await riquadro(id, 'Tarno 3D Viewer 1.1.0\n\nlocalhost:8443/viewer-3d');

    await attiva('pagina');
    await attendi(() => casa.aperturaBrowser().includes('https://localhost:8443/viewer-3d/viewer'), 'browser');

    await attiva('svuota_recenti');
    await attendi(async () => (await recenti()).length === 1, 'elenco svuotato');
    assert.deepEqual(await recenti(), [{ etichetta: '(nessun file)', azione: 'app.menu-inattivo', id: 'recenti_vuoto' }]);
    await attendi(() => JSON.parse(fs.readFileSync(path.join(casa.cartellaApp(), 'recenti.json'), 'utf8')).voci.length === 0,
      'recenti.json svuotato');

    // Exit: status 0, the window's state remembered as at a close.
    await attiva('esci');
    const esito = await Promise.race([shell.fine, pausa(15000).then(() => null)]);
    assert.deepEqual(esito, { codice: 0, segnale: null });
    assert.ok(fs.existsSync(path.join(casa.cartellaApp(), 'finestra.json')));
  } finally {
    await shell.termina();
    gestore.kill();
    casa.pulisci();
  }
});

test('a flood of menu calls opens one box of a kind', async () => {
  const casa = new Casa();
  const shell = new Shell(casa);
  try {
    const id = await shell.finestra();
    await attendi(async () => (await visore.eventi('caricata')).length > 0, 'visore caricato');
    await attendi(barra, 'barra dei menu');
    for (let i = 0; i < 20; i++) { await attiva('versione'); await attiva('aggiornamenti'); }
    const versione = 'Tarno 3D Viewer 1.1.0\n\nlocalhost:8443/viewer-3d';
    const ultima = "Hai già l'ultima versione (1.1.0).";
    await attendi(async () => (await riquadri()).some((f) => f.testi.includes(ultima)), 'il riquadro degli aggiornamenti');
    await pausa(2000);
    const aperti = await riquadri();
    assert.equal(aperti.filter((f) => f.testi.includes(versione)).length, 1);
    assert.equal(aperti.filter((f) => f.testi.includes(ultima)).length, 1);
    assert.equal(aperti.length, 2);
    await riquadro(id, versione);
    // Closed, the box comes again when asked.
    await attiva('versione');
    await riquadro(id, versione);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});

test('real keys: F11 twice, F5 through the bridge, Ctrl+O opens the dialog and the chosen file reaches handleFile', async () => {
  const casa = new Casa();
  const dati = path.join(casa.radice, 'modelli');
  const primo = modello(dati, 'primo.stl');
  const scelto = modello(dati, 'scelto.stl');
  const shell = new Shell(casa, [primo]);
  try {
    const id = await shell.finestra();
    await attendi(apertoN(1), 'primo modello');
    const intero = async () => (await proprieta(id, '_NET_WM_STATE')).includes('_NET_WM_STATE_FULLSCREEN');
    const prima = await intero();
    await premi(id, 'F11');
    await attendi(async () => (await intero()) !== prima, 'schermo intero');
    await premi(id, 'F11');
    await attendi(async () => (await intero()) === prima, 'stato di prima');

    const caricate = (await visore.eventi('caricata')).length;
    await premi(id, 'F5');
    await attendi(async () => (await visore.eventi('caricata')).length === caricate + 1, 'ricaricata');

    await premi(id, 'ctrl+o');
    const dialogo = await attendi(async () => (await xdotool('search', '--onlyvisible', '--name', '^Apri…$').catch(() => '')).split('\n')[0],
      'finestra di apertura');
    await xdotool('windowactivate', '--sync', dialogo).catch(() => {});
    await pausa(300);
    // Typing a path opens the dialog's location field; Return chooses the file.
    await xdotool('type', '--delay', '30', scelto);
    await pausa(300);
    await xdotool('key', 'Return');
    const secondo = await attendi(apertoN(2), 'il file scelto');
    assert.equal(secondo.nome, 'scelto.stl');
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});
