// The Debian package of this build (the test preset: it talks to the stand-in), as root installs
// it: its form and Depends, lintian, dpkg -i, models opened with `gio open` starting the
// installed shell, the update check of a system-wide install, dpkg --purge leaving the system as
// it was. Skipped when not root (dpkg installs system-wide).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  RADICE, IDENTIFICATORE, BASE, Visore, Casa, avviaDesktop, fermaDesktop, attendi, finestre, proprieta, pausa,
  discendenti,
} from './ambiente.mjs';

const esegui = promisify(execFile);
const PACCHETTO = 'tarno-3d-viewer';
const ARCH = 'x86_64-linux-gnu';
const FILE_DEB = path.join(RADICE, 'build/prova/pacchetto/tarno-3d-viewer_1.1.0_amd64.deb');
const ESTENSIONE = `/usr/lib/${ARCH}/tarno-3d-viewer/estensioni/libtarno-estensione.so`;
const SHELL_INTERA = `/usr/lib/${ARCH}/tarno-3d-viewer/tarno-3d-viewer`;
const BUS = path.join(RADICE, 'tests/e2e/bus.py');
const OGGETTO = `/${IDENTIFICATORE.replaceAll('.', '/')}`;
const radice = process.getuid() === 0;
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');
// The system's caches the package's triggers rewrite, and whether each mentions the package.
const CACHE = ['/usr/share/applications/mimeinfo.cache', '/usr/share/mime/types', '/usr/share/mime/globs2'];
const leggi = (f) => { try { return fs.readFileSync(f, 'utf8'); } catch { return null; } };
const installato = async () => esegui('dpkg-query', ['-W', '-f=${Status}', PACCHETTO]).then((r) => r.stdout.includes('installed') && !r.stdout.includes('not-installed'), () => false);

// What a file manager does: start the program and go on. The shell it starts inherits no pipe of
// ours (one held open by it would keep the call waiting until the shell ends).
const apri = (file, env) => new Promise((risolvi, rifiuta) => {
  const p = spawn('gio', ['open', file], { env, stdio: 'ignore' });
  p.once('error', rifiuta);
  p.once('exit', (codice) => (codice === 0 ? risolvi() : rifiuta(new Error(`gio open ${file}: ${codice}`))));
});

const visore = new Visore();
before(async () => {
  if (!radice) return;
  await esegui('cmake', ['--build', path.join(RADICE, 'build/prova'), '--target', 'deb'], { maxBuffer: 1 << 24 });
  // What a run killed half-way left.
  if (await installato()) await esegui('dpkg', ['--purge', PACCHETTO]);
  await avviaDesktop();
  await visore.avvia();
});
after(async () => {
  if (!radice) return;
  await visore.ferma();
  fermaDesktop();
  if (await installato()) await esegui('dpkg', ['--purge', PACCHETTO]);
});

test('the package: its files under /usr, Depends computed, lintian', { skip: !radice && 'not root' }, async () => {
  const campo = async (nome) => (await esegui('dpkg-deb', ['-f', FILE_DEB, nome])).stdout.trim();
  assert.equal(await campo('Package'), PACCHETTO);
  assert.equal(await campo('Version'), '1.1.0');
  assert.equal(await campo('Architecture'), 'amd64');
  const dipendenze = (await campo('Depends')).split(/,\s*/).map((d) => d.split(' ')[0]);
  for (const d of ['libc6', 'libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libjavascriptcoregtk-4.1-0', 'libcurl4', 'libsodium23', 'libarchive13'])
    assert.ok(dipendenze.includes(d), `Depends: ${d} in ${dipendenze}`);
  const contenuto = (await esegui('dpkg-deb', ['-c', FILE_DEB])).stdout;
  const file = contenuto.split('\n').filter(Boolean).map((r) => r.replace(/^.* \.\//, '/'));
  for (const f of [
    '/usr/bin/tarno-3d-viewer', SHELL_INTERA, ESTENSIONE,
    `/usr/share/applications/${IDENTIFICATORE}.desktop`, `/usr/share/applications/${IDENTIFICATORE}.quota.desktop`,
    `/usr/share/mime/packages/${IDENTIFICATORE}.xml`, `/usr/share/metainfo/${IDENTIFICATORE}.metainfo.xml`,
    `/usr/share/icons/hicolor/256x256/apps/${IDENTIFICATORE}.png`,
    '/usr/share/doc/tarno-3d-viewer/copyright', '/usr/share/man/man1/tarno-3d-viewer.1.gz',
  ]) assert.ok(file.includes(f), `${f} in the package`);
  assert.ok(contenuto.split('\n').filter(Boolean).every((r) => r.includes(' root/root ')), 'owned by root');
  // No maintainer scripts: Debian's triggers refresh the caches.
  const { stdout: controllo } = await esegui('dpkg-deb', ['-I', FILE_DEB]);
  assert.doesNotMatch(controllo, /postinst|postrm|preinst|prerm/);
  // lintian: no error or warning; what it still says is listed and explained in the README.
  const esito = await esegui('lintian', ['--fail-on', 'error,warning', '--display-level', '>=warning', FILE_DEB]).then((r) => r, (e) => e);
  assert.equal(esito.code ?? 0, 0, `lintian:\n${esito.stdout}${esito.stderr}`);
});

test('dpkg -i; gio open of a STEP and an STL starts the installed shell with exact bytes; the update check leaves /usr alone; dpkg --purge restores the system',
  { skip: !radice && 'not root' }, async () => {
    const primaCache = CACHE.map(leggi);
    assert.equal(await installato(), false);
    await esegui('dpkg', ['-i', FILE_DEB]);
    const casa = new Casa();
    let pid;
    try {
      assert.equal(await installato(), true);
      const elenco = (await esegui('dpkg', ['-L', PACCHETTO])).stdout.split('\n').filter(Boolean);
      assert.ok(elenco.includes(ESTENSIONE));
      assert.match(leggi('/usr/share/applications/mimeinfo.cache'), new RegExp(`model/step=.*${IDENTIFICATORE.replaceAll('.', '\\.')}\\.desktop`));
      const { stdout: tipo } = await esegui('xdg-mime', ['query', 'default', 'model/step'], { env: casa.env(), timeout: 20000 });
      assert.equal(tipo.trim(), `${IDENTIFICATORE}.desktop`);

      const modelli = path.join(casa.radice, 'Documenti');
      fs.mkdirSync(modelli);
      const staffa = path.join(modelli, 'staffa.step');
      fs.writeFileSync(staffa, 'ISO-10303-21;\nHEADER;\nFILE_NAME(\'staffa\');\nENDSEC;\n');
      const pezzo = path.join(modelli, 'pezzo.stl');
      const stl = Buffer.alloc(84 + 50);
      stl.write('tarno pezzo'.padEnd(80, ' '), 0, 'latin1');
      stl.writeUInt32LE(1, 80);
      fs.writeFileSync(pezzo, stl);
      const aperti = async () => (await visore.eventi('handleFile')).sort((a, b) => a.seq - b.seq);

      await apri(staffa, casa.env());
      const finestra = await attendi(async () => (await finestre())[0], 'la finestra della shell installata');
      pid = Number((await proprieta(finestra, '_NET_WM_PID')).match(/= (\d+)/)[1]);
      // The whole shell, started by the command the entry names, under the command's name (the
      // engine's data folders are named after it).
      assert.equal(fs.realpathSync(`/proc/${pid}/exe`), SHELL_INTERA);
      assert.equal(path.basename(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]), 'tarno-3d-viewer');
      const primo = await attendi(async () => (await aperti())[0], 'staffa.step nel visore');
      assert.deepEqual([primo.nome, primo.sha256], ['staffa.step', sha(fs.readFileSync(staffa))]);
      // The page's process loaded the installed extension.
      const caricata = (await visore.eventi('caricata')).at(-1);
      assert.equal(caricata.memoria, true, 'the extension runs in the page\'s process');
      const mappe = discendenti(pid).slice(1).map((p) => leggi(`/proc/${p}/maps`) || '');
      assert.ok(mappe.some((m) => m.includes(ESTENSIONE)), 'the extension mapped from its installed folder');

      await apri(pezzo, casa.env());
      const secondo = await attendi(async () => (await aperti())[1], 'pezzo.stl nel visore');
      assert.deepEqual([secondo.nome, secondo.sha256, secondo.byte], ['pezzo.stl', sha(stl), stl.length]);
      assert.deepEqual(await finestre(), [finestra]);

      // A newer version published: the user is told that the software manager installs it;
      // nothing is downloaded and no file of the package changes.
      await visore.reset();
      const pubblica = async (nome, corpo) => {
        const { default: https } = await import('node:https');
        await new Promise((risolvi, rifiuta) => {
          const req = https.request(`https://localhost:8443/__prova/scarica?nome=${nome}`, {
            method: 'PUT', ca: fs.readFileSync(path.join(RADICE, 'build/tls/visore.pem')),
          }, (res) => { res.resume(); res.on('end', () => (res.statusCode === 204 ? risolvi() : rifiuta(new Error(`scarica: ${res.statusCode}`)))); });
          req.on('error', rifiuta);
          req.end(corpo);
        });
      };
      await pubblica('nuova.tar.gz', 'x');
      await pubblica('latest.json', JSON.stringify({
        version: '1.2.0', notes: 'prova',
        platforms: { 'linux-x86_64': { url: `${BASE}/scarica/nuova.tar.gz`, signature: 'firma' } },
      }));
      await esegui('/usr/bin/python3', [BUS, 'attiva', IDENTIFICATORE, OGGETTO, 'aggiornamenti'], { timeout: 20000 });
      const testo = 'È disponibile la versione 1.2.0. Questa installazione si aggiorna con il gestore del software del sistema.';
      await attendi(async () => JSON.parse((await esegui('/usr/bin/python3', [BUS, 'finestre', IDENTIFICATORE], { timeout: 20000 })).stdout)
        .some((f) => f.ruolo === 'alert' && f.testi.includes(testo)), 'l\'avviso del gestore del software');
      assert.deepEqual((await visore.eventi('scarica')).filter((e) => e.nome === 'nuova.tar.gz'), []);
      await esegui('dpkg', ['--verify', PACCHETTO]);  // exits non-zero when a file changed
      assert.deepEqual(fs.readdirSync(`/usr/lib/${ARCH}/tarno-3d-viewer`).sort(), ['estensioni', 'tarno-3d-viewer']);

      await esegui('/usr/bin/python3', [BUS, 'attiva', IDENTIFICATORE, OGGETTO, 'esci'], { timeout: 20000 });
      await attendi(() => !fs.existsSync(`/proc/${pid}`), 'la fine della shell', 15000);
      pid = null;
    } finally {
      if (pid) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
      await pausa(500);
      await esegui('dpkg', ['--purge', PACCHETTO]);
      casa.pulisci();
    }
    // Nothing of the package is left, and the caches are as before.
    assert.equal(await installato(), false);
    for (const f of ['/usr/bin/tarno-3d-viewer', `/usr/lib/${ARCH}/tarno-3d-viewer`, '/usr/share/doc/tarno-3d-viewer',
      `/usr/share/applications/${IDENTIFICATORE}.desktop`, `/usr/share/mime/packages/${IDENTIFICATORE}.xml`])
      assert.equal(fs.existsSync(f), false, f);
    assert.deepEqual(CACHE.map(leggi), primaCache);
  });
