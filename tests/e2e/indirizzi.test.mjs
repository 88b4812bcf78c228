// Where the window may go and who may call the shell, in the real engine.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi, finestre, premi, pausa, BASE } from './ambiente.mjs';

const visore = new Visore();
before(async () => { await avviaDesktop(); await visore.avvia(); });
after(async () => { await visore.ferma(); fermaDesktop(); });
beforeEach(async () => { await visore.reset(); });

const COMANDI = ['apri_recente', 'apri_viewer', 'cache_leggi', 'cache_scrivi', 'contenuto_file',
  'file_in_attesa', 'nessun_percorso', 'recenti_elenco', 'verifica_connessione', 'File_In_Attesa'];

async function conShell(argomenti, corpo) {
  const casa = new Casa();
  const shell = new Shell(casa, argomenti);
  try {
    await shell.finestra();
    await attendi(async () => (await visore.eventi('caricata'))[0], 'il visore caricato');
    await corpo(shell, casa);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
}

test('links and new windows: the maker\'s site goes to the browser, anything else nowhere', async () => {
  await conShell([], async (shell, casa) => {
    const [id] = await finestre();
    // 1: link to the maker's other host; 2: link to another site;
    // 3: window.open under the viewer; 4: window.open of another site.
    await premi(id, '1', '2', '3', '4');
    await attendi(async () => (await visore.eventi('tasto')).length === 4, 'quattro tasti');
    await attendi(() => casa.aperturaBrowser().length >= 2, 'due aperture nel browser', 10000);
    await pausa(1000);
    assert.deepEqual(casa.aperturaBrowser().sort(), ['https://127.0.0.1/chi-siamo', `${BASE}/guida`].sort());
    assert.equal((await finestre()).length, 1, 'no second window');
    const finestra = (await visore.eventi('tasto')).filter((e) => e.tasto === '3' || e.tasto === '4');
    assert.ok(finestra.every((e) => e.finestra === false), 'window.open gives no window to the page');
    assert.equal((await visore.eventi('caricata')).length, 1, 'the viewer stays');
  });
});

test('a cross-origin frame inside the viewer is refused every command, and changes nothing', async (t) => {
  // The viewer's own host on another port: another origin, trusted certificate.
  // The top document's load event waits for its frames: the frame's calls come first.
  await visore.scenario({ iframe: 'https://localhost:8444/__prova/sonda-comandi' });
  const modello = await import('node:fs').then((fs) => {
    const p = `/tmp/tarno-e2e-sonda-${process.pid}.stl`;
    fs.writeFileSync(p, 'solid s\nendsolid s\n');
    t.after(() => fs.rmSync(p, { force: true }));
    return p;
  });
  await conShell([modello], async () => {
    await attendi(async () => (await visore.eventi('sonda-fine'))[0], 'la sonda finita', 20000);
    const esiti = await visore.eventi('sonda');
    for (const cmd of COMANDI) {
      const e = esiti.find((x) => x.cmd === cmd);
      assert.ok(e, `no answer for ${cmd}`);
      assert.equal(e.origine, 'https://localhost:8444');
      assert.match(e.esito, /^status 40[34]/, `${cmd}: ${e.esito}`);
    }
    // The frame's refused file_in_attesa took nothing: the viewer still receives the model.
    const aperto = await attendi(async () => (await visore.eventi('handleFile'))[0], 'il modello nel visore', 20000);
    assert.equal(aperto.nome, modello.split('/').pop());
  });
});

test('the viewer\'s own origin may not call the startup page\'s commands, nor any command but through the invocation function', async () => {
  // A frame of the viewer's own origin, calling with its own fetch.
  await visore.scenario({ iframe: 'https://localhost:8443/__prova/sonda-comandi' });
  await conShell([], async () => {
    await attendi(async () => (await visore.eventi('sonda-fine'))[0], 'la sonda finita', 20000);
    const esiti = await visore.eventi('sonda');
    const di = (cmd) => esiti.find((x) => x.cmd === cmd).esito;
    assert.match(di('apri_viewer'), /^status 403/);
    assert.match(di('verifica_connessione'), /^status 403/);
    assert.match(di('File_In_Attesa'), /^status 40[34]/);
    // Admitted by origin, but not signed by the shell's invocation function: refused unread.
    assert.match(di('recenti_elenco'), /^status 403/);
    assert.match(di('file_in_attesa'), /^status 403/);
  });
});
