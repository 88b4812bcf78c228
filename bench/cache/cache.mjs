// Model-cache benchmark: one record shaped like the viewer's cached model (256 MiB by default)
// written and read back by the viewer page, in the same run:
//   shell, disk cache   the real shell in a real window; the page packs the record (TarnoPonte._pacco),
//                       sends it with cache_scrivi and reads it with cache_leggi through the shell's
//                       command function, then the same through TarnoPonte.cacheDisco.scrivi/leggi;
//                       while cache_scrivi runs the page watches how the window keeps answering;
//   the same, no extension  the same program copied alone into a folder, so that it finds no
//                       page-process extension: the record travels as the request's raw body;
//   shell, IndexedDB    the same shell's engine keeping the record in its own IndexedDB;
//   Chromium, IndexedDB /usr/bin/chromium headless (playwright-core, a profile on disk), the same page
//                       over plain HTTP on loopback, the record in IndexedDB: what the viewer does in
//                       a browser tab;
//   files library       build/prova/bench/files/bench_files: cache_scrivi / cache_leggi of 256 MiB
//                       straight on the disk, no page and no command channel, and pota_cache over
//                       100 000 entries (its own figures, printed as it gives them).
// The page's work is the stand-in viewer's benchmark script (scenario banco_cache_mb), which times
// each step with performance.now() and checks every byte that comes back.
//
// It prints tables and never fails because something is slow. Run it through bench/cache/esegui.sh.
// Options:
//   --mib N          record size in MiB (default 256)
//   --giri N         write/read rounds in each page (default 3)
//   --lanci N        launches of each program (default 2)
//   --limite-s S     give up on one launch after S seconds (default 900)
//   --senza-profilo  skip the extra profiled launch of the shell (perf record -a, one round)
//   --senza-files    skip bench_files
//   --solo K,K       only these programs: disco, discoGrezzo, webkitIdb, chromiumIdb
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs, promisify } from 'node:util';
import { BINARIO, shellIntera, pausa, RADICE } from '../../tests/e2e/ambiente.mjs';
import {
  ChromiumCampionato, apriBanco, attendiFinoA, carico, cella, contestoProgrammi,
  giroDelGuscio, mediana, mibKb, ms, rete, tabella,
} from '../comune.mjs';
import { Profilo, TracciaChiamate, disponibile, righeChiamate, righeProfilo } from '../consegna/profilo.mjs';

const esegui = promisify(execFile);
const BENCH_FILES = path.join(RADICE, 'build/prova/bench/files/bench_files');
const VARIABILE = 'TARNO_BANCO_CACHE';
const MIB = 1024 * 1024;
const IDENTIFICATORE = 'example.tarno.viewer.prova';
const SONDA_BUS = path.join(RADICE, 'bench/cache/sonda_bus.py');

const { values: opzioni } = parseArgs({
  options: {
    mib: { type: 'string', default: '256' },
    giri: { type: 'string', default: '3' },
    lanci: { type: 'string', default: '2' },
    'limite-s': { type: 'string', default: '900' },
    'senza-profilo': { type: 'boolean', default: false },
    'senza-files': { type: 'boolean', default: false },
    solo: { type: 'string', default: '' },
  },
});
const DIMENSIONE = Number(opzioni.mib);
const GIRI = Number.parseInt(opzioni.giri, 10);
const LANCI = Number.parseInt(opzioni.lanci, 10);
const LIMITE_MS = Number(opzioni['limite-s']) * 1000;
if (!(DIMENSIONE > 0 && DIMENSIONE <= 512) || !(GIRI >= 1 && GIRI <= 50) || !(LANCI >= 1) || !(LIMITE_MS > 0)) {
  console.error('cache.mjs: --mib in (0, 512], --giri 1..50, --lanci >= 1, --limite-s > 0');
  process.exit(2);
}

const log = (...a) => console.error('[cache]', ...a);
const SOLO = opzioni.solo ? new Set(opzioni.solo.split(',')) : null;

const CONCORRENTI = {
  disco: { etichetta: 'shell: disk cache', programma: 'guscio', via: 'auto' },
  discoGrezzo: { etichetta: 'shell: disk cache, no extension', programma: 'guscio', via: 'auto', senzaEstensione: true },
  webkitIdb: { etichetta: 'shell: IndexedDB', programma: 'guscio', via: 'idb' },
  chromiumIdb: { etichetta: 'Chromium: IndexedDB', programma: 'chromium', via: 'idb' },
};

// Waits for the page's benchmark to end; collects its events and the memory figures.
async function attendiBanco(visore, campionatore, esito, finito = () => false) {
  const fine = await attendiFinoA(async () => {
    if (finito()) throw new Error('the program ended');
    return (await visore.eventi('banco-fine'))[0];
  }, LIMITE_MS);
  if (!fine) throw new Error(`no end of the page's benchmark within ${LIMITE_MS / 1000} s`);
  await pausa(500);
  campionatore.ferma();
  const eventi = await visore.eventi();
  const caricata = eventi.find((e) => e.tipo === 'caricata');
  const inizio = eventi.find((e) => e.tipo === 'banco-inizio');
  esito.giri = eventi.filter((e) => e.tipo === 'banco').sort((a, b) => a.giro - b.giro);
  esito.inizio = inizio;
  esito.via = fine.via;
  // Baseline: the page loaded, the record not built yet.
  esito.memoria = campionatore.riassunto(caricata ? caricata.ts : 0);
}

// For each round, the UI thread while cache_scrivi ran: the largest gap between two answers of the
// bus probe around that time (a healthy loop answers about every 17 ms) and how many answers came.
function attesaUi(esito, uscita) {
  const risposte = uscita.trim().split('\n').filter(Boolean).map((r) => r.split(' ').map(Number));
  for (const g of esito.giri || []) {
    if (!g.inizi || g.inizi.scrivi === undefined) continue;
    const da = g.inizi.scrivi;
    const a = da + g.scrivi_ms;
    let gap = 0;
    let dentro = 0;
    for (let i = 1; i < risposte.length; i++) {
      const [, prima] = risposte[i - 1];
      const [, dopo] = risposte[i];
      if (dopo > da && prima < a) gap = Math.max(gap, Math.min(dopo, a) - Math.max(prima, da));
      if (dopo >= da && dopo <= a) dentro++;
    }
    g.durante_scrivi = { ...(g.durante_scrivi || {}), ui_max_ms: Math.round(gap), ui_risposte: dentro };
  }
}

// The phases of one round of the page's benchmark, for the profile.
function fasiDi(giro) {
  return Object.entries(giro.inizi).map(([nome, da]) => ({
    nome: { scrivi: 'cache_scrivi command', leggi: 'cache_leggi command', scrivi_ponte: 'cacheDisco.scrivi',
      leggi_ponte: 'cacheDisco.leggi' }[nome] || nome,
    da, a: da + giro[`${nome}_ms`],
  }));
}

async function lancioGuscio(visore, chiave, numero, { giri = GIRI, profilo = null, traccia = null } = {}) {
  const c = CONCORRENTI[chiave];
  await visore.reset();
  await visore.scenario({ prezzo_dopo_ms: null, banco_cache_mb: DIMENSIONE, banco_cache_giri: giri, banco_cache_via: c.via });
  const esito = { chiave, numero };
  const fasi = (e) => {
    const giro = e.giri && e.giri.find((g) => !g.errore);
    return giro ? fasiDi(giro) : null;
  };
  return giroDelGuscio({ variabile: VARIABILE, marcatore: `${process.pid}-${chiave}-${numero}`, esito, profilo, traccia, fasi,
    binario: c.senzaEstensione ? binarioDaSolo() : undefined },
    async (guscio, casa) => {
      // The shell's UI thread watched from outside for the whole launch (see sonda_bus.py), with
      // Debian's interpreter (python3-gi; a python3 earlier on PATH may lack it).
      const sonda = spawn('/usr/bin/python3', [SONDA_BUS, IDENTIFICATORE, `/${IDENTIFICATORE.replaceAll('.', '/')}`],
        { stdio: ['pipe', 'pipe', 'ignore'] });
      let uscitaSonda = '';
      sonda.stdout.on('data', (d) => { uscitaSonda += d; });
      const sondaFinita = new Promise((r) => sonda.once('exit', r));
      try {
        await attendiBanco(visore, guscio.campionatore, esito, () => guscio.finito());
      } finally {
        sonda.stdin.end();
        await Promise.race([sondaFinita, pausa(2000)]);
        sonda.kill();
      }
      attesaUi(esito, uscitaSonda);
      // What the shell stored: one entry, the packet's size.
      if (esito.via === 'disco') {
        const cartella = path.join(casa.cache, IDENTIFICATORE, 'modelli');
        const voci = fs.existsSync(cartella) ? fs.readdirSync(cartella).filter((n) => n.endsWith('.bin')) : [];
        esito.suDisco = voci.map((n) => fs.statSync(path.join(cartella, n)).size);
      }
    });
}

// The whole shell copied alone into a folder of its own: nothing beside it where the
// page-process extension belongs, so the shell runs without it (and says so once on stderr).
let binarioSolo = null;
function binarioDaSolo() {
  if (binarioSolo) return binarioSolo;
  const cartella = fs.mkdtempSync(path.join(os.tmpdir(), 'tarno-banco-solo-'));
  fs.mkdirSync(path.join(cartella, 'bin'));
  binarioSolo = path.join(cartella, 'bin', path.basename(BINARIO));
  fs.copyFileSync(shellIntera(), binarioSolo);
  fs.chmodSync(binarioSolo, 0o755);
  process.on('exit', () => fs.rmSync(cartella, { recursive: true, force: true }));
  return binarioSolo;
}

async function lancioChromium(visore, chiave, numero) {
  await visore.reset();
  await visore.scenario({ prezzo_dopo_ms: null, banco_cache_mb: DIMENSIONE, banco_cache_giri: GIRI, banco_cache_via: 'idb' });
  const datiUtente = fs.mkdtempSync(path.join(os.tmpdir(), 'tarno-banco-chromium-'));
  const esito = { chiave, numero };
  const browser = new ChromiumCampionato();
  try {
    // A persistent profile: IndexedDB on disk, as in a browser tab (a fresh context of the
    // automation would keep it in memory).
    await browser.avvia(datiUtente);
    await attendiBanco(visore, browser.campionatore, esito);
    esito.idbSuDisco = dimensioneCartella(path.join(datiUtente, 'Default', 'IndexedDB'));
  } catch (e) {
    esito.errore = e.message;
  } finally {
    await browser.chiudi();
    fs.rmSync(datiUtente, { recursive: true, force: true });
  }
  return esito;
}

function dimensioneCartella(cartella) {
  let totale = 0;
  try {
    for (const voce of fs.readdirSync(cartella, { withFileTypes: true, recursive: true })) {
      if (voce.isFile()) totale += fs.statSync(path.join(voce.parentPath ?? voce.path, voce.name)).size;
    }
  } catch { return null; }
  return totale;
}

// ---- the files library's own benchmark -------------------------------------------------------

async function benchFiles() {
  if (!fs.existsSync(BENCH_FILES)) return { errore: `${BENCH_FILES} is missing (bash script/compila.sh)` };
  try {
    const { stdout } = await esegui(BENCH_FILES, ['--benchmark_format=json'], { maxBuffer: 1 << 26 });
    const dati = JSON.parse(stdout);
    const trova = (prefisso) => dati.benchmarks.find((b) => b.name.startsWith(prefisso));
    return {
      scrivi: trova('BM_cache_scrivi_256MiB'),
      leggiCalda: trova('BM_cache_leggi_256MiB/0'),
      leggiFredda: trova('BM_cache_leggi_256MiB/1'),
      pota: [0, 50, 100].map((p) => ({ quota: p, b: trova(`BM_pota_cache_100000/${p}/`) })),
    };
  } catch (e) {
    return { errore: e.message };
  }
}

// ---- the tables ------------------------------------------------------------------------------

function stampa(risultati, files, profilato, motivoSenzaProfilo, contesto) {
  const chiavi = Object.keys(CONCORRENTI).filter((k) => !SOLO || SOLO.has(k));
  const dischi = chiavi.filter((k) => k.startsWith('disco'));
  const soloDischi = (f) => chiavi.map((k) => (k.startsWith('disco') ? f(k) : ''));
  const durante = (k, nome) => giri(k).map((g) => g.durante_scrivi?.[nome]).filter((v) => typeof v === 'number');
  const lanci = (k) => risultati.filter((r) => r.chiave === k);
  const buoni = (k) => lanci(k).filter((r) => !r.errore);
  const giri = (k) => buoni(k).flatMap((r) => r.giri.filter((g) => !g.errore));
  const campo = (k, nome) => giri(k).map((g) => g[nome]);
  const byte = DIMENSIONE * MIB;
  const velocita = (v) => (v > 0 ? `${((byte / MIB) / (v / 1000)).toFixed(0)}` : '—');
  const nativo = (b) => (b ? `${Math.round(b.real_time)}` : '—');
  const nativoV = (b) => (b ? `${(b.bytes_per_second / MIB).toFixed(0)}` : '—');
  const col = (f) => chiavi.map(f);

  const righe = [
    [`${DIMENSIONE} MiB record (${byte} bytes of arrays)`, ...col((k) => CONCORRENTI[k].etichetta), 'files library alone'],
    ['launches ok / all; rounds ok', ...col((k) => `${buoni(k).length}/${lanci(k).length}; ${giri(k).length}`), files.errore ? 'not run' : '6 iterations each'],
    ['every byte and type read back', ...col((k) => (giri(k).length && giri(k).every((g) => g.ok && g.ok_ponte !== false) ? 'yes' : 'NO')), ''],
    ['packet / entry size [bytes]', ...soloDischi((k) => cella(campo(k, 'pacchetto'), (v) => `${v}`)), `${byte}`],
    ['write, as the viewer does it [ms]', ...col((k) => cella(campo(k, k.startsWith('disco') ? 'scrivi_ponte_ms' : 'scrivi_ms'), ms)),
      nativo(files.scrivi)],
    ['  [MiB/s]', ...col((k) => velocita(mediana(campo(k, k.startsWith('disco') ? 'scrivi_ponte_ms' : 'scrivi_ms')))),
      nativoV(files.scrivi)],
    ['  pack (impacchetta) [ms]', ...soloDischi((k) => cella(campo(k, 'impacchetta_ms'), ms)), ''],
    ['  cache_scrivi command alone [ms]', ...soloDischi((k) => cella(campo(k, 'scrivi_ms'), ms)), ''],
    ['    meanwhile: the shell\'s UI thread, largest gap between answers [ms]', ...soloDischi((k) => cella(durante(k, 'ui_max_ms'), ms)), ''],
    ['    meanwhile: largest gap of a 16 ms page timer [ms]', ...soloDischi((k) => cella(durante(k, 'timer_max_ms'), ms)), ''],
    ['    meanwhile: longest answer of a command sent every 16 ms [ms]', ...soloDischi((k) => cella(durante(k, 'comando_max_ms'), ms)), ''],
    ['    meanwhile: largest gap between animation frames [ms]', ...soloDischi((k) => cella(durante(k, 'frame_max_ms'), ms)), ''],
    ['  IndexedDB put, durability relaxed [ms]', ...col((k) => (k.startsWith('disco') ? '' : cella(campo(k, 'scrivi_relaxed_ms'), ms))), ''],
    ['read, as the viewer does it [ms]', ...col((k) => cella(campo(k, k.startsWith('disco') ? 'leggi_ponte_ms' : 'leggi_ms'), ms)),
      `${nativo(files.leggiCalda)} (${nativo(files.leggiFredda)} from disk)`],
    ['  [MiB/s]', ...col((k) => velocita(mediana(campo(k, k.startsWith('disco') ? 'leggi_ponte_ms' : 'leggi_ms')))),
      nativoV(files.leggiCalda)],
    ['  cache_leggi command alone [ms]', ...soloDischi((k) => cella(campo(k, 'leggi_ms'), ms)), ''],
    ['  unpack (spacchetta) [ms]', ...soloDischi((k) => cella(campo(k, 'spacchetta_ms'), ms)), ''],
    ['building the record in the page [ms]', ...col((k) => cella(buoni(k).map((r) => r.inizio?.prepara_ms), ms)), ''],
    ['tree VmRSS sum at page load [MiB]', ...col((k) => cella(buoni(k).map((r) => r.memoria.base), mibKb)), ''],
    ['tree VmRSS sum, peak [MiB]', ...col((k) => cella(buoni(k).map((r) => r.memoria.picco), mibKb)), ''],
    ['  peak − at load, in record sizes', ...col((k) => cella(buoni(k).map((r) => r.memoria.picco - r.memoria.base),
      (kb) => (kb * 1024 / byte).toFixed(2))), ''],
  ];
  const out = [''];
  out.push('Model cache: the viewer page writing and reading one record, shell disk cache vs IndexedDB');
  out.push(`  ${LANCI} launch(es) of each program, ${GIRI} write/read round(s) in each page; cells: median (min–max) over all rounds`);
  out.push('');
  out.push(...tabella(righe));

  for (const k of chiavi) {
    const b = buoni(k);
    if (!b.length) continue;
    const tipi = [...new Set(b.flatMap((r) => r.memoria.tipi.map((t) => t.tipo)))].sort();
    const sotto = [[`  ${CONCORRENTI[k].etichetta}, per process kind [MiB]`, 'at load', 'at tree peak', 'max VmRSS', 'VmHWM']];
    for (const t of tipi) {
      const v = (c) => b.map((r) => r.memoria.tipi.find((x) => x.tipo === t)?.[c]);
      sotto.push([`    ${t}`, cella(v('base'), mibKb), cella(v('inPicco'), mibKb), cella(v('maxRss'), mibKb), cella(v('hwm'), mibKb)]);
    }
    out.push('');
    out.push(...tabella(sotto));
  }

  out.push('');
  if (files.errore) {
    out.push(`pota_cache (files library): ${files.errore}`);
  } else {
    out.push('pota_cache over 100 000 entries of 1000 bytes (files library, build/prova/bench/files/bench_files):');
    out.push(...tabella([
      ['  share removed by size', 'one pass [ms]', 'entries/s'],
      ...files.pota.map(({ quota, b }) => [`  ${quota} %${quota === 0 ? ' (list, stat and sort only)' : ''}`,
        b ? `${Math.round(b.real_time)}` : '—', b ? `${Math.round(b.items_per_second)}` : '—']),
    ]));
  }

  out.push('');
  if (profilato) {
    if (profilato.errore || !profilato.profilo) {
      out.push(`Profiled launch, shell disk cache: ${profilato.errore || 'no profile'}`);
    } else {
      const g = profilato.giri.find((x) => !x.errore);
      out.push(`Profiled launch, shell disk cache, one round (perf record -a; cache_scrivi ${Math.round(g.scrivi_ms)} ms, `
        + `cache_leggi ${Math.round(g.leggi_ms)} ms under the profiler; not in the tables above):`);
      out.push('  CPU time by phase, process / thread, with the user-space functions the samples were in');
      out.push(...righeProfilo(profilato.profilo, { cpu: os.cpus().length }));
      if (profilato.chiamate) {
        out.push('  System calls of the shell\'s UI process (all threads) that took 1 ms or more (perf trace), by phase:');
        out.push(...righeChiamate(profilato.chiamate));
      }
    }
  } else if (motivoSenzaProfilo) {
    out.push(`No profiled launch: ${motivoSenzaProfilo}`);
  }

  out.push('');
  out.push('What is measured:');
  out.push('  Times are the page\'s own performance.now() around each step (the stand-in viewer\'s banco.js).');
  out.push('  shell, disk cache: "write" = TarnoPonte.cacheDisco.scrivi(key, record): pack + cache_scrivi (the');
  out.push('    packet written by the page-process extension from the page\'s own buffer into the entry\'s');
  out.push('    temporary file, then fsync and rename by the shell); "read" = cacheDisco.leggi(key):');
  out.push('    cache_leggi (an entry over 8 MiB read by the extension straight into the page\'s memory, a');
  out.push('    smaller one as the reply\'s raw bytes) + unpack.');
  out.push('    The command rows time the same commands called alone through window.__TARNO_IPC__.invoca.');
  out.push('    "meanwhile": while that cache_scrivi runs, the page keeps a setInterval(16) timer, a');
  out.push('    requestAnimationFrame loop and, from the timer, one file_in_attesa call at a time (answered on');
  out.push('    the shell\'s UI thread, but queued behind the page\'s own request): the largest gaps and the');
  out.push('    longest answer seen until cache_scrivi answered. "the shell\'s UI thread": from outside, a');
  out.push('    client on the session bus (bench/cache/sonda_bus.py) calls org.gtk.Actions.List on the shell\'s');
  out.push('    exported actions, which its main loop answers, 16 ms after each answer; the largest time');
  out.push('    without an answer inside the cache_scrivi step (about 17 ms when nothing blocks the loop).');
  out.push('  no extension: the same program copied alone into a folder, so it finds no page-process');
  out.push('    extension and the record arrives as the request\'s raw body (read by the shell\'s process).');
  out.push('  IndexedDB: put(record, key) in a readwrite transaction with durability "strict" until complete');
  out.push('    (then the same with "relaxed"); read = get(key) in a readonly transaction. The same record,');
  out.push('    random bytes (nothing compresses). Chromium runs on a profile on disk.');
  out.push('  Every read is checked byte for byte and type for type against the record written.');
  out.push('  files library alone: the C++ cache_scrivi / cache_leggi on a 256 MiB value, no engine involved.');
  out.push('  Entries are read right after being written, so reads come from the page cache.');
  out.push('  memory: every process of the tree, VmRSS every 100 ms and VmHWM from /proc/PID/status; "at load"');
  out.push('    is before the page builds its record, so the peak includes the record itself (1 record size)');
  out.push('    and whatever copies writing and reading make.');
  out.push('');
  out.push('Context:');
  for (const [k, v] of contesto) out.push(`  ${k.padEnd(12)} ${v}`);
  const guasti = risultati.filter((r) => r.errore);
  const giriGuasti = risultati.flatMap((r) => (r.giri || []).filter((g) => g.errore).map((g) => ({ r, g })));
  if (guasti.length || giriGuasti.length) {
    out.push('');
    out.push('Launches or rounds that did not complete (left out of the figures):');
    for (const r of guasti) {
      out.push(`  ${CONCORRENTI[r.chiave].etichetta} #${r.numero}: ${r.errore}`);
      if (r.uscita) out.push(`    output: ${r.uscita.trim().split('\n').slice(-5).join('\n            ')}`);
    }
    for (const { r, g } of giriGuasti) out.push(`  ${CONCORRENTI[r.chiave].etichetta} #${r.numero} round ${g.giro}: ${g.errore}`);
  }
  for (const k of dischi) {
    const disco = buoni(k).map((r) => r.suDisco);
    if (disco.length) out.push('', `${CONCORRENTI[k].etichetta}, cache folder after each launch (entry sizes): ${disco.map((d) => JSON.stringify(d)).join(' ')}`);
  }
  const idb = buoni('chromiumIdb').map((r) => r.idbSuDisco);
  if (idb.length) out.push(`Chromium IndexedDB folder after each launch [bytes]: ${idb.join(' ')}`);
  console.log(out.join('\n'));
}

// ---- main ------------------------------------------------------------------------------------

function riassunto(r) {
  if (r.errore) return r.errore;
  return r.giri.map((g) => (g.errore ? `round ${g.giro}: ${g.errore}`
    : `round ${g.giro}: write ${Math.round(g.scrivi_ponte_ms ?? g.scrivi_ms)} ms, read ${Math.round(g.leggi_ponte_ms ?? g.leggi_ms)} ms${g.ok ? '' : ' WRONG'}`)).join('; ');
}

async function principale() {
  const { cartella, visore, ferma } = await apriBanco({ script: 'cache.mjs', log, cartella: 'cache' });
  const contesto = [
    ...await contestoProgrammi(),
    ['disk', `${os.tmpdir()} (every profile and cache folder lives there)`],
    ['network', rete()],
    ['load before', carico()],
  ];
  const risultati = [];
  let profilato = null;
  let files = { errore: 'skipped (--senza-files)' };
  const motivoSenzaProfilo = opzioni['senza-profilo'] ? 'skipped (--senza-profilo)' : await disponibile();
  try {
    for (let i = 1; i <= LANCI; i++) {
      for (const k of Object.keys(CONCORRENTI).filter((x) => !SOLO || SOLO.has(x))) {
        const r = CONCORRENTI[k].programma === 'guscio' ? await lancioGuscio(visore, k, i) : await lancioChromium(visore, k, i);
        risultati.push(r);
        log(`launch ${i} ${CONCORRENTI[k].etichetta}: ${riassunto(r)}`);
        await pausa(1000);
      }
    }
    if (!motivoSenzaProfilo) {
      profilato = await lancioGuscio(visore, 'disco', 0,
        { giri: 1, profilo: new Profilo(cartella), traccia: new TracciaChiamate(cartella) });
      log(`profiled launch: ${riassunto(profilato)}`);
    }
  } finally {
    await ferma();
  }
  if (!opzioni['senza-files']) {
    log('running bench_files (about a minute)');
    files = await benchFiles();
  }
  contesto.push(['load after', carico()]);
  stampa(risultati, files, profilato, motivoSenzaProfilo, contesto);
}

await principale();
