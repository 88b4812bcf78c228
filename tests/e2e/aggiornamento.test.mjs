// The shell updates itself: the release archive of this build installed per user in a private
// home, the stand-in viewer publishing the manifest and packages signed at test time by the
// minisign tool, the boxes read and answered through the desktop's accessibility bus, the menu's
// "aggiornamenti" action called over the session bus as the desktop calls it.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  RADICE, BASE, Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi, pausa, boxAperti, premiNelBox,
} from './ambiente.mjs';

const esegui = promisify(execFile);
const ID = 'example.tarno.viewer.prova';
const CHIAVE = path.join(RADICE, 'build/chiavi/aggiornamenti.key');
const ARCHIVIO = path.join(RADICE, 'build/prova/pacchetto/tarno-3d-viewer-1.1.0-linux-x86_64.tar.gz');

const visore = new Visore();
before(async () => {
  // The release archive of this build (the test preset: it talks to the stand-in).
  await esegui('cmake', ['--build', path.join(RADICE, 'build/prova'), '--target', 'pacchetto'], { maxBuffer: 1 << 24 });
  await avviaDesktop();
  await visore.avvia();
});
after(async () => { await visore.ferma(); fermaDesktop(); });
beforeEach(async () => { await visore.reset(); });

async function controllo(metodo, query = '', corpo) {
  const { default: https } = await import('node:https');
  return new Promise((risolvi, rifiuta) => {
    const req = https.request(`https://localhost:8443/__prova/scarica${query}`, {
      method: metodo, ca: fs.readFileSync(path.join(RADICE, 'build/tls/visore.pem')),
    }, (res) => { res.resume(); res.on('end', () => (res.statusCode === 204 ? risolvi() : rifiuta(new Error(`scarica: ${res.statusCode}`)))); });
    req.on('error', rifiuta);
    req.end(corpo);
  });
}
const pubblicaFile = (nome, dati) => controllo('PUT', `?nome=${nome}`, dati);
const scaricaGiu = (giu) => controllo('POST', `?modo=${giu ? 'giu' : 'ok'}`);
const richiesteDi = async (nome) => (await visore.eventi('scarica')).filter((e) => e.nome === nome).length;

// The shell installed in a private home from the release archive, as a user installs it.
function installata() {
  const casa = new Casa();
  casa.home = path.join(casa.radice, 'home');
  fs.mkdirSync(casa.home);
  const env = casa.env({ HOME: casa.home });
  return { casa, env, app: path.join(casa.dati, ID) };
}
async function installa({ casa, env }) {
  const scompatto = path.join(casa.radice, 'scompatto');
  fs.mkdirSync(scompatto);
  await esegui('tar', ['-xzf', ARCHIVIO, '-C', scompatto]);
  await esegui(path.join(scompatto, 'tarno-3d-viewer-1.1.0-linux-x86_64', 'installa'), [], { env });
}
function avvia(inst, argomenti = [], lingua = 'it') {
  return new Shell(inst.casa, argomenti, { binario: path.join(inst.app, 'tarno-3d-viewer'), env: { HOME: inst.casa.home, LANGUAGE: lingua } });
}

// Whether the application exports the menu's action (the native menu is there).
async function conMenu() {
  const { stdout } = await esegui('gdbus', ['call', '--session', '--dest', ID, '--object-path', `/${ID.replaceAll('.', '/')}`,
    '--method', 'org.gtk.Actions.List']);
  return /'menu'/.test(stdout);
}
// The menu's "aggiornamenti" item, as the desktop activates it: the application's action on the bus.
async function menuAggiornamenti() {
  await esegui('gdbus', ['call', '--session', '--dest', ID, '--object-path', `/${ID.replaceAll('.', '/')}`,
    '--method', 'org.gtk.Actions.Activate', 'menu', "[<'aggiornamenti'>]", '{}']);
}

// The shell's box on screen (there is one at a time in these tests).
async function box(cosa) {
  return attendi(async () => (await boxAperti()).find((b) => b.pulsanti.length > 0), cosa, 30000);
}
async function nessunBox() {
  return (await boxAperti()).length === 0;
}
async function rispondi(etichetta) {
  await attendi(() => premiNelBox(etichetta), `il pulsante ${etichetta}`, 10000);
  await attendi(nessunBox, 'il box chiuso', 10000);
}

// The start-up check has asked for the manifest, and a moment later still nothing is on screen.
async function nienteAllAvvio() {
  await attendi(async () => (await richiesteDi('latest.json')) >= 1, 'il controllo all\'avvio', 30000);
  await pausa(1500);
  assert.deepEqual(await boxAperti(), []);
}

// ---- packages --------------------------------------------------------------------------------

const REGISTRO = 'nuova-versione.txt';
// The new version's files: its command is a recording stand-in that writes, in its installed
// folder's registro, whether the single-instance name was free when it started and the arguments
// it got; the whole shell beside it is never started.
function albero(cartella, versione, registro) {
  const radice = path.join(cartella, `tarno-3d-viewer-${versione}-linux-x86_64`);
  fs.mkdirSync(path.join(radice, 'bin'), { recursive: true });
  fs.mkdirSync(path.join(radice, 'lib/x86_64-linux-gnu/tarno-3d-viewer'), { recursive: true });
  fs.writeFileSync(path.join(radice, 'lib/x86_64-linux-gnu/tarno-3d-viewer/tarno-3d-viewer'), '#!/bin/sh\nexit 101\n', { mode: 0o755 });
  fs.mkdirSync(path.join(radice, 'share/doc'), { recursive: true });
  fs.writeFileSync(path.join(radice, 'share/doc/LEGGIMI'), `versione ${versione}\n`);
  fs.writeFileSync(path.join(radice, 'bin/tarno-3d-viewer'), `#!/bin/sh
posseduto=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:${ID} | awk '/boolean/ {print $2}')
{ echo "nome posseduto: $posseduto"; for a in "$@"; do echo "argomento: $a"; done; } > '${registro}.tmp'
mv '${registro}.tmp' '${registro}'
`, { mode: 0o755 });
  return radice;
}
async function tarGz(cartella, nome, ...voci) {
  const file = path.join(cartella, nome);
  await esegui('tar', ['--owner=0', '--group=0', '-czf', file, '-C', cartella, ...voci]);
  return file;
}
// An archive with one entry named exactly `nome` beside the good tree (tar itself will not).
async function tarGzOstile(cartella, nomeFile, radice, nome) {
  const file = path.join(cartella, nomeFile);
  await esegui('/usr/bin/python3', ['-c', `
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as t:
    t.add(sys.argv[2], arcname=sys.argv[3])
    dati = b"scritto fuori\\n"
    voce = tarfile.TarInfo(sys.argv[4]); voce.size = len(dati)
    t.addfile(voce, io.BytesIO(dati))
`, file, radice, path.basename(radice), nome]);
  return file;
}
// A package signed as the release tooling signs it: the trusted comment names the file and the
// version, tab-separated.
async function firma(file, { chiave = CHIAVE, versione = '1.2.0' } = {}) {
  const testo = `file:${path.basename(file)}\tversion:${versione}`;
  await esegui('minisign', ['-S', '-s', chiave, '-m', file, '-x', `${file}.minisig`, '-t', testo]);
  return fs.readFileSync(`${file}.minisig`, 'utf8');
}
async function pubblica(versione, nome, file, signature, url = `${BASE}/scarica/${nome}`) {
  await pubblicaFile(nome, fs.readFileSync(file));
  await pubblicaFile('latest.json', JSON.stringify({
    version: versione,
    notes: 'prova',
    platforms: {
      'windows-x86_64': { url: `${BASE}/scarica/setup.exe`, signature: 'altra piattaforma' },
      'linux-x86_64': { url, signature },
    },
  }));
}

function versioni(app) {
  return fs.readdirSync(path.join(app, 'versioni')).sort();
}

// ---- the cases -------------------------------------------------------------------------------

test('nothing new or the server down: silent at start-up, told from the menu', async (t) => {
  const inst = installata();
  await installa(inst);
  // What a kill during a download and an unpacking of an earlier run left: the start-up check
  // removes it.
  const caso = 'c'.repeat(32);
  const scarichi = path.join(inst.casa.cache, ID, 'aggiornamenti');
  const resti = [path.join(scarichi, `pacchetto-${caso}`), path.join(inst.app, 'versioni', `.1.2.0.nuova-${caso}`)];
  fs.mkdirSync(scarichi, { recursive: true });
  fs.writeFileSync(resti[0], Buffer.alloc(1 << 20));
  fs.mkdirSync(path.join(resti[1], 'bin'), { recursive: true });
  fs.writeFileSync(path.join(resti[1], 'bin', 'tarno-3d-viewer'), 'a metà');
  // 1.1.0 published (the stand-in's default) at start-up: nothing is shown.
  const prima = avvia(inst);
  try {
    await prima.finestra();
    await nienteAllAvvio();
    for (const r of resti) assert.equal(fs.existsSync(r), false, r);
    assert.deepEqual(versioni(inst.app), ['1.1.0']);
  } finally {
    await prima.termina();
  }
  // The server down at start-up: nothing either.
  await visore.reset();
  await scaricaGiu(true);
  const shell = avvia(inst);
  try {
    await shell.finestra();
    await nienteAllAvvio();
    if (!(await conMenu())) return t.diagnostic('no native menu in this build: the menu\'s check is not exercised');
    await menuAggiornamenti();
    let b = await box('il testo 22');
    assert.deepEqual(b.testi, ['Non è stato possibile controllare gli aggiornamenti. Verifica la connessione e riprova.']);
    assert.deepEqual(b.pulsanti, ['OK']);
    await rispondi('OK');
    await scaricaGiu(false);
    await menuAggiornamenti();
    b = await box('il testo 21');
    assert.deepEqual(b.testi, ['Hai già l\'ultima versione (1.1.0).']);
    await rispondi('OK');
  } finally {
    await shell.termina();
    inst.casa.pulisci();
  }
});

test('1.2.0 published: the question in German; "Später" changes nothing', async (t) => {
  const inst = installata();
  await installa(inst);
  const lavoro = path.join(inst.casa.radice, 'pacchetti');
  fs.mkdirSync(lavoro);
  const radice = albero(lavoro, '1.2.0', path.join(inst.casa.radice, REGISTRO));
  const buono = await tarGz(lavoro, 'buono.tar.gz', path.basename(radice));
  await pubblica('1.2.0', 'buono.tar.gz', buono, await firma(buono));
  const prima = versioni(inst.app);
  const shell = avvia(inst, [], 'de');
  try {
    await shell.finestra();
    const b = await box('la domanda');
    assert.deepEqual(b.testi, ['Version 1.2.0 ist verfügbar. Jetzt installieren? Die App startet neu.']);
    assert.deepEqual(b.pulsanti, ['Später', 'Installieren']);
    await rispondi('Später');
    await pausa(1000);
    assert.equal(await richiesteDi('buono.tar.gz'), 0);
    assert.deepEqual(versioni(inst.app), prima);
    assert.equal(fs.readlinkSync(path.join(inst.app, 'corrente')), 'versioni/1.1.0');
    assert.equal(shell.processo.exitCode, null);
    // Nothing is remembered: the next check asks again.
    if (!(await conMenu())) return t.diagnostic('no native menu in this build: the second check is not exercised');
    await menuAggiornamenti();
    await box('la domanda di nuovo');
    await rispondi('Später');
  } finally {
    await shell.termina();
    inst.casa.pulisci();
  }
});

test('tampered, foreign, edited, http or escaping packages are never installed; a good one is, and the new version takes over', async (t) => {
  const inst = installata();
  await installa(inst);
  const lavoro = path.join(inst.casa.radice, 'pacchetti');
  fs.mkdirSync(lavoro);
  const registro = path.join(inst.casa.radice, REGISTRO);
  const radice = albero(lavoro, '1.2.0', registro);
  const buono = await tarGz(lavoro, 'buono.tar.gz', path.basename(radice));
  const firmaBuona = await firma(buono);

  // One byte changed, published before the start: the start-up check asks, and fails loudly.
  const alterato = path.join(lavoro, 'alterato.tar.gz');
  const byte = fs.readFileSync(buono);
  byte[Math.floor(byte.length / 2)] ^= 0x01;
  fs.writeFileSync(alterato, byte);
  await pubblica('1.2.0', 'alterato.tar.gz', alterato, firmaBuona);

  const modello = path.join(inst.casa.radice, 'modelli', 'staffa.stl');
  fs.mkdirSync(path.dirname(modello));
  fs.writeFileSync(modello, Buffer.alloc(84 + 50));
  const prima = versioni(inst.app);
  const intatta = () => {
    assert.deepEqual(versioni(inst.app), prima);
    assert.equal(fs.readlinkSync(path.join(inst.app, 'corrente')), 'versioni/1.1.0');
    assert.equal(fs.existsSync(registro), false);
    assert.deepEqual(fs.readdirSync(path.join(inst.casa.cache, ID, 'aggiornamenti')), []);
  };
  const fallisce = async (cosa, offerta = '1.2.0') => {
    const b = await box(`la domanda (${cosa})`);
    assert.deepEqual(b.testi, [`È disponibile la versione ${offerta}. Installarla adesso? L'app si riavvia da sola.`], cosa);
    assert.deepEqual(b.pulsanti, ['Più tardi', 'Installa'], cosa);
    await attendi(() => premiNelBox('Installa'), 'Installa', 10000);
    const errore = await box(`il testo 22 (${cosa})`);
    assert.deepEqual(errore.testi, ['Non è stato possibile controllare gli aggiornamenti. Verifica la connessione e riprova.'], cosa);
    await rispondi('OK');
    intatta();
  };

  const shell = avvia(inst, [modello]);
  try {
    await shell.finestra();
    await attendi(async () => (await visore.eventi('handleFile')).length >= 1, 'il modello nel visore');
    await fallisce('un byte cambiato, controllo all\'avvio');
    assert.equal(await richiesteDi('alterato.tar.gz'), 1);
  } finally {
    await shell.termina();
  }

  // The same instance's menu for the other refusals, and at last the good package.
  let shell2 = avvia(inst, [modello]);
  try {
    await shell2.finestra();
    await attendi(async () => (await visore.eventi('handleFile')).length >= 2, 'il modello nel visore');
    await box('la domanda (un byte cambiato, di nuovo)');
    await rispondi('Più tardi');
    const menu = await conMenu();
    if (!menu) {
      t.diagnostic('no native menu in this build: the refusals after the first are not exercised');
    } else {
      // Signed by another key.
      const altra = path.join(lavoro, 'altra');
      await esegui('minisign', ['-G', '-W', '-p', `${altra}.pub`, '-s', `${altra}.key`]);
      await pubblica('1.2.0', 'straniero.tar.gz', buono, await firma(buono, { chiave: `${altra}.key` }));
      await menuAggiornamenti();
      await fallisce('un\'altra chiave');

      // The maker's signed 1.2.0 offered as 9.9.9: as it was signed, and with the version in its
      // trusted comment edited to the offered one.
      await pubblica('9.9.9', 'rigiocato.tar.gz', buono, firmaBuona);
      await menuAggiornamenti();
      await fallisce('un pacchetto firmato per 1.2.0 offerto come 9.9.9', '9.9.9');
      const commentata = firmaBuona.replace('\tversion:1.2.0', '\tversion:9.9.9');
      assert.notEqual(commentata, firmaBuona);
      await pubblica('9.9.9', 'commentato.tar.gz', buono, commentata);
      await menuAggiornamenti();
      await fallisce('il commento fidato cambiato', '9.9.9');
      // Signed for the offered 1.3.0, but the archive holds 1.2.0.
      await pubblica('1.3.0', 'contenuto.tar.gz', buono, await firma(buono, { versione: '1.3.0' }));
      await menuAggiornamenti();
      await fallisce('un archivio di 1.2.0 firmato come 1.3.0', '1.3.0');
      assert.equal(await richiesteDi('contenuto.tar.gz'), 1);

      // The manifest points to plain http (the stand-in's http listener serves the same file).
      await pubblica('1.2.0', 'http.tar.gz', buono, firmaBuona, 'http://localhost:8080/viewer-3d/scarica/http.tar.gz');
      await menuAggiornamenti();
      await fallisce('un indirizzo http');
      assert.equal(await richiesteDi('http.tar.gz'), 0);

      // Signed with the right key, but leaving the version's folder.
      for (const [nome, voce] of [['risale.tar.gz', '../../../fuori-risale'],
                                  ['assoluto.tar.gz', path.join(inst.casa.radice, 'fuori-assoluto')]]) {
        const ostile = await tarGzOstile(lavoro, nome, radice, voce);
        await pubblica('1.2.0', nome, ostile, await firma(ostile));
        await menuAggiornamenti();
        await fallisce(nome);
      }
      for (const d of [inst.casa.radice, inst.casa.dati, path.join(inst.app, '..')]) {
        assert.deepEqual(fs.readdirSync(d).filter((n) => n.startsWith('fuori')), [], d);
      }
    }

    // `installa` run again while this instance runs: its executable file is replaced under it.
    await esegui(path.join(inst.casa.radice, 'scompatto', 'tarno-3d-viewer-1.1.0-linux-x86_64', 'installa'), [], { env: inst.env });
    assert.match(fs.readlinkSync(`/proc/${shell2.processo.pid}/exe`), / \(deleted\)$/);

    // The good package: installed beside 1.1.0, corrente switched, and the new version runs in
    // this one's place with the model that was open.
    await pubblica('1.2.0', 'buono.tar.gz', buono, firmaBuona);
    if (menu) await menuAggiornamenti();
    else {
      await shell2.termina();
      shell2 = avvia(inst, [modello]);
      await shell2.finestra();
      await attendi(async () => (await visore.eventi('handleFile')).length >= 3, 'il modello nel visore');
    }
    await box('la domanda (buono)');
    await attendi(() => premiNelBox('Installa'), 'Installa', 10000);
    const fine = await Promise.race([shell2.fine, pausa(30000).then(() => null)]);
    assert.ok(fine, 'the old process has ended');
    assert.equal(fine.codice, 0);
    await attendi(() => fs.existsSync(registro), 'la nuova versione avviata', 10000);
    assert.deepEqual(fs.readFileSync(registro, 'utf8').trim().split('\n'),
      ['nome posseduto: false', `argomento: ${modello}`]);
    assert.equal(fs.readlinkSync(path.join(inst.app, 'corrente')), 'versioni/1.2.0');
    assert.deepEqual(versioni(inst.app), ['1.1.0', '1.2.0']);
    assert.equal(fs.readFileSync(path.join(inst.app, 'corrente/share/doc/LEGGIMI'), 'utf8'), 'versione 1.2.0\n');
    assert.equal(fs.readFileSync(path.join(inst.app, 'tarno-3d-viewer'), 'utf8'),
      fs.readFileSync(path.join(radice, 'bin/tarno-3d-viewer'), 'utf8'));
    assert.deepEqual(fs.readdirSync(path.join(inst.casa.cache, ID, 'aggiornamenti')), []);
  } finally {
    await shell2.termina();
    inst.casa.pulisci();
  }
});
