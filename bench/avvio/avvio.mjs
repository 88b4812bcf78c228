// Start-up benchmark: our shell against Chromium in app mode on the same viewer page, in the same
// X server, one launch at a time, alternating. For each launch it measures
//   (a) launch -> the application's first top-level window mapped by the window manager,
//   (b) launch -> the viewer page's `load` event, as stamped by the stand-in viewer's server
//       (for the shell this includes its startup page and its health check),
//   (c) memory of the whole process tree, idle some seconds after (b): RSS, PSS and USS sums,
//   (d) for the shell alone, a launch with a model file while no shell runs (a double-click on
//       the file) -> the viewer's handleFile called, in a round of its own,
//   (e) for the shell alone, after (c): further launches with a model file while it runs (a
//       double-click with the window open) -> the running window's handleFile called, and the
//       second process's own end.
// (a)-(c) are measured for a third program too, the engine alone (bench_avvio_motore: one web
// view on the viewer, nothing else): the floor any shell on this engine starts from.
// It prints a table (median and range) and never fails because something is slow. Each launch
// starts from a new profile; the session services D-Bus starts on request are listed apart.
//
// Run it through bench/avvio/esegui.sh (Xvfb, session D-Bus, openbox). Options:
//   --giri N          measured launches of each program (default 5)
//   --riscaldamento N launches of each program first, not counted (default 1)
//   --inattivo-ms MS  idle time after the viewer loaded before memory is read (default 5000)
//   --seconde N       second launches after (c) in each round of the shell (default 3)
//   --programmi A,B   only these of guscio, guscioConModello, chromium, motore (default all)
import { spawn, execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { parseArgs, promisify } from 'node:util';
import {
  Casa, pausa, xdotool, BINARIO, BASE, RADICE,
} from '../../tests/e2e/ambiente.mjs';
import {
  ARGOMENTI_CHROMIUM, CHROMIUM, Albero, apriBanco, attendiFinoA, carico, contestoProgrammi,
  leggi, mediana, ms, rete, tipo, tuttiIProcessi,
} from '../comune.mjs';

const esegui = promisify(execFile);
const INDIRIZZO_VISORE = `${BASE}/viewer?desktop=1`;
// The engine alone, built beside the shell (bench/avvio/motore.cpp).
const MOTORE = path.resolve(path.dirname(BINARIO), '../bench/avvio/bench_avvio_motore');
const CERTIFICATO_VISORE = path.join(RADICE, 'build/tls/visore.pem');
// Every process of a launch inherits this variable, so the tree is found even where a helper
// leaves its parent (a crash handler, a sandbox launcher).
const MARCATORE = 'TARNO_BANCO_AVVIO';

const { values: opzioni } = parseArgs({
  options: {
    giri: { type: 'string', default: '5' },
    riscaldamento: { type: 'string', default: '1' },
    'inattivo-ms': { type: 'string', default: '5000' },
    seconde: { type: 'string', default: '3' },
    programmi: { type: 'string', default: '' },
  },
});
const GIRI = Number.parseInt(opzioni.giri, 10);
const RISCALDAMENTO = Number.parseInt(opzioni.riscaldamento, 10);
const INATTIVO_MS = Number.parseInt(opzioni['inattivo-ms'], 10);
const SECONDE = Number.parseInt(opzioni.seconde, 10);
if (!(GIRI >= 1) || !(RISCALDAMENTO >= 0) || !(INATTIVO_MS >= 0) || !(SECONDE >= 0)) {
  console.error('avvio.mjs: --giri must be >= 1, --riscaldamento, --inattivo-ms and --seconde >= 0');
  process.exit(2);
}

const log = (...a) => console.error('[avvio]', ...a);

// ---- the X side: a watcher of windows mapped on the root --------------------------------------

// `xev -root -event substructure` reports every child of the root window being created,
// reparented and mapped. openbox puts each new top-level window of an application into a frame
// (ReparentNotify: client -> frame) and maps the frame (MapNotify, not override-redirect): that is
// the moment the window is shown. Lines are stamped on arrival with Date.now(), the clock the
// launch time stamp and the stand-in viewer's server use too.
class OsservatoreFinestre {
  constructor() {
    this.attese = [];
    this.cornici = new Map();  // frame -> client window
    this.processo = spawn('stdbuf', ['-oL', 'xev', '-root', '-event', 'substructure'],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    // xev prints nothing until the first event: give it time to select its input.
    this.pronto = pausa(500);
    let evento = null;
    readline.createInterface({ input: this.processo.stdout }).on('line', (riga) => {
      const t = Date.now();
      const intestazione = riga.match(/^(\w+) event, serial/);
      if (intestazione) { evento = intestazione[1]; return; }
      if (evento === 'ReparentNotify') {
        const m = riga.match(/window (0x[0-9a-f]+), parent (0x[0-9a-f]+)/i);
        if (m) this.cornici.set(m[2], m[1]);
      } else if (evento === 'MapNotify') {
        const m = riga.match(/window (0x[0-9a-f]+), override NO/i);
        if (m) {
          const finestra = { id: this.cornici.get(m[1]) ?? m[1], t };
          for (const a of this.attese) a(finestra);
        }
      }
      evento = null;
    });
  }
  // Calls `su({id, t})` for every top-level window mapped from now on (id: the client window);
  // returns the function that stops listening.
  ascolta(su) {
    this.attese.push(su);
    return () => { this.attese = this.attese.filter((a) => a !== su); };
  }
  ferma() { this.processo.kill(); }
}

async function pidFinestra(id) {
  try {
    const { stdout } = await esegui('xprop', ['-id', id, '_NET_WM_PID']);
    const m = stdout.match(/=\s*(\d+)/);
    return m ? Number(m[1]) : null;
  } catch { return null; }
}

// ---- processes -------------------------------------------------------------------------------

// The launched process, its descendants and every process carrying the launch's marker; zombies
// are left out (they hold no memory). A new tree each time: environments are read afresh.
function albero(radice, marcatore) {
  return new Albero({ radice, marcatore, variabile: MARCATORE }).pid();
}

// The session bus of this run and the services it started on request (portals, accessibility
// bus...): shared by whichever program asked first, so they belong to neither column. D-Bus
// activation leaves them orphaned; they are found by the bus address in their environment.
function serviziDiSessione() {
  const processi = tuttiIProcessi();
  const discendenti = (radici) => {
    const pids = new Set(radici);
    for (let cresciuto = true; cresciuto;) {
      cresciuto = false;
      for (const p of processi) {
        if (!pids.has(p.pid) && pids.has(p.ppid)) { pids.add(p.pid); cresciuto = true; }
      }
    }
    return pids;
  };
  const nostri = discendenti([process.pid]);
  const voce = `DBUS_SESSION_BUS_ADDRESS=${process.env.DBUS_SESSION_BUS_ADDRESS}`;
  const radici = processi.filter((p) => !nostri.has(p.pid) && (
    (p.ppid === process.ppid && (leggi(`/proc/${p.pid}/comm`) || '').trim() === 'dbus-daemon')
    || (leggi(`/proc/${p.pid}/environ`) || '').split('\0').includes(voce)));
  return memoria([...discendenti(radici.map((p) => p.pid))].filter((pid) => !nostri.has(pid)));
}

function memoria(pids) {
  const processi = [];
  for (const pid of pids) {
    const rollup = leggi(`/proc/${pid}/smaps_rollup`);
    if (!rollup) continue;
    const kb = (campo) => Number(rollup.match(new RegExp(`^${campo}:\\s+(\\d+) kB`, 'm'))?.[1] ?? NaN);
    const rss = kb('Rss');
    const pss = kb('Pss');
    const uss = kb('Private_Clean') + kb('Private_Dirty');
    if (Number.isNaN(rss) || Number.isNaN(pss) || Number.isNaN(uss)) continue;
    processi.push({ pid, tipo: tipo(pid), rss, pss, uss });
  }
  const somma = (campo) => processi.reduce((s, p) => s + p[campo], 0);
  return { processi, rss: somma('rss'), pss: somma('pss'), uss: somma('uss') };
}

// ---- one launch ------------------------------------------------------------------------------

// A binary STL holding no triangle, in `cartella`, named so that its handleFile event is its own.
function modello(cartella, nome) {
  const percorso = path.join(cartella, nome);
  const dati = Buffer.alloc(84 + 50);
  dati.write('tarno banco avvio', 0);
  fs.writeFileSync(percorso, dati);
  return percorso;
}

async function handleFileDi(visore, nome, ms) {
  return attendiFinoA(async () => (await visore.eventi('handleFile')).find((e) => e.nome === nome), ms, 20);
}

// (e): a launch with a model while the shell runs; the time to the running window's handleFile
// call, and to the launched process's end, with its exit status.
async function secondoAvvio(visore, casa, marcatore, nome) {
  const file = modello(casa.radice, nome);
  const t0 = Date.now();
  const figlio = spawn(BINARIO, [file], {
    cwd: casa.radice, env: casa.env({ [MARCATORE]: marcatore }), stdio: 'ignore',
  });
  const finito = new Promise((r) => figlio.once('exit', (codice) => r({ codice, t: Date.now() })));
  const hf = await handleFileDi(visore, nome, 15000);
  const fine = await Promise.race([finito, pausa(15000).then(() => null)]);
  if (!fine) { figlio.kill('SIGKILL'); throw new Error('a second launch did not end within 15 s'); }
  if (!hf) throw new Error('no handleFile after a second launch within 15 s');
  if (fine.codice !== 0) throw new Error(`a second launch ended with status ${fine.codice}`);
  return { handleFileMs: hf.chiamata - t0, fineMs: fine.t - t0 };
}

function spki(pem) {
  const der = new crypto.X509Certificate(fs.readFileSync(pem)).publicKey.export({ type: 'spki', format: 'der' });
  return crypto.createHash('sha256').update(der).digest('base64');
}

const CONCORRENTI = {
  guscio: {
    etichetta: 'shell (tarno-3d-viewer)',
    comando: () => ({ file: BINARIO, argomenti: [] }),
  },
  guscioConModello: {
    etichetta: 'shell, launched with a model',
    conModello: true,
    comando: (casa, modello) => ({ file: BINARIO, argomenti: [modello] }),
  },
  chromium: {
    etichetta: 'chromium --app',
    comando: (casa) => ({
      file: CHROMIUM,
      argomenti: [
        ...ARGOMENTI_CHROMIUM,
        `--user-data-dir=${path.join(casa.radice, 'profilo-chromium')}`,
        `--ignore-certificate-errors-spki-list=${spki(CERTIFICATO_VISORE)}`,
        '--start-maximized',
        `--app=${INDIRIZZO_VISORE}`,
      ],
    }),
  },
  motore: {
    etichetta: 'engine alone (one web view)',
    comando: () => ({ file: MOTORE, argomenti: [INDIRIZZO_VISORE, CERTIFICATO_VISORE, new URL(BASE).hostname] }),
  },
};

async function giro(nome, visore, osservatore, numero) {
  const concorrente = CONCORRENTI[nome];
  await visore.reset();
  const casa = new Casa();
  const marcatore = `${process.pid}-${numero}-${nome}`;
  const nomeModello = `avvio-${numero}.stl`;
  const { file, argomenti } = concorrente.comando(casa, concorrente.conModello ? modello(casa.radice, nomeModello) : null);
  const esito = { nome, numero };
  let uscita = '';
  let figlio;
  let ascoltoFinestre = () => {};
  try {
    // Collect window candidates from before the launch; each is checked against the launch's
    // process tree afterwards, its arrival time already taken.
    const candidate = [];
    let segnala = () => {};
    ascoltoFinestre = osservatore.ascolta((f) => { candidate.push(f); segnala(); });

    const t0 = Date.now();
    figlio = spawn(file, argomenti, {
      cwd: casa.radice, env: casa.env({ [MARCATORE]: marcatore }), stdio: ['ignore', 'pipe', 'pipe'],
    });
    figlio.stdout.on('data', (d) => { uscita += d; });
    figlio.stderr.on('data', (d) => { uscita += d; });
    const finito = new Promise((r) => figlio.once('exit', (codice, segnale) => r({ codice, segnale })));
    figlio.finito = finito;

    // (a) the window
    const finestra = await (async () => {
      const limite = Date.now() + 30000;
      while (Date.now() < limite) {
        while (candidate.length) {
          const f = candidate.shift();
          const pid = await pidFinestra(f.id);
          if (pid === null) return { ...f, proprietario: 'no _NET_WM_PID' };
          if (albero(figlio.pid, marcatore).includes(pid)) return { ...f, proprietario: `pid ${pid}` };
        }
        await Promise.race([new Promise((r) => { segnala = r; }), pausa(250), finito]);
        if (figlio.exitCode !== null || figlio.signalCode !== null) return null;
      }
      return null;
    })();
    if (!finestra) throw new Error('no window within 30 s');
    esito.finestraMs = finestra.t - t0;
    esito.proprietario = finestra.proprietario;

    // (b) the viewer
    const caricata = await attendiFinoA(async () => (await visore.eventi('caricata'))[0], 60000, 100);
    if (!caricata) throw new Error('the viewer did not load within 60 s');
    esito.caricataMs = caricata.ts - t0;

    // (d) the model given at launch, for the round that gives one: nothing else is measured
    if (concorrente.conModello) {
      const hf = await handleFileDi(visore, nomeModello, 30000);
      if (!hf) throw new Error('no handleFile within 30 s');
      esito.handleFileMs = hf.chiamata - t0;
      return esito;
    }

    // (c) memory, idle
    await pausa(Math.max(0, caricata.ts + INATTIVO_MS - Date.now()));
    Object.assign(esito, memoria(albero(figlio.pid, marcatore)));

    // (e) second launches, for the shell
    if (nome === 'guscio') {
      esito.seconde = [];
      for (let k = 1; k <= SECONDE; k++) {
        await pausa(300);
        esito.seconde.push(await secondoAvvio(visore, casa, marcatore, `seconda-${numero}-${k}.stl`));
      }
    }

    try {
      esito.titolo = await xdotool('getwindowname', finestra.id);
      const g = Object.fromEntries((await xdotool('getwindowgeometry', '--shell', finestra.id))
        .split('\n').map((l) => l.split('=')));
      esito.geometria = `${g.WIDTH}x${g.HEIGHT}`;
    } catch { /* the figures above stand without it */ }
  } catch (e) {
    esito.errore = e.message;
    esito.uscita = uscita.slice(-2000);
  } finally {
    ascoltoFinestre();
    if (figlio) await termina(figlio, marcatore);
    casa.pulisci();
  }
  return esito;
}

// SIGTERM to the launched process, then waits for its whole tree to go; whatever is left after
// 10 s gets SIGKILL, by pid.
async function termina(figlio, marcatore) {
  let pids = albero(figlio.pid, marcatore);
  if (figlio.exitCode === null && figlio.signalCode === null) figlio.kill('SIGTERM');
  const andati = await attendiFinoA(async () => {
    pids = albero(figlio.pid, marcatore);
    return pids.length === 0 && (figlio.exitCode !== null || figlio.signalCode !== null);
  }, 10000, 100);
  if (!andati) {
    for (const pid of pids) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone already */ } }
    await Promise.race([figlio.finito, pausa(2000)]);
  }
}

// ---- the table -------------------------------------------------------------------------------

function cella(valori, formato) {
  if (!valori.length) return 'n/a';
  const min = Math.min(...valori);
  const max = Math.max(...valori);
  return `${formato(mediana(valori))}  (${formato(min)}–${formato(max)})`;
}

const mib = (kb) => (kb / 1024).toFixed(1);
const memorie = (valore) => ['rss', 'pss', 'uss'].map((c) => ` ${c.toUpperCase()} ${mib(valore(c)).padStart(6)}`).join('  ');

// The ratio of two medians, as "0.52×".
const rapporto = (a, b) => (a.length && b.length ? `${(mediana(a) / mediana(b)).toFixed(2)}×` : 'n/a');

function stampa(risultati, contesto) {
  const nomi = ['guscio', 'chromium', 'motore'];
  const buoni = (n) => risultati.filter((r) => r.nome === n && !r.errore);
  const righe = [
    ['', ...nomi.map((n) => CONCORRENTI[n].etichetta)],
    ['rounds measured (ok/all)', ...nomi.map((n) => `${buoni(n).length}/${risultati.filter((r) => r.nome === n).length}`)],
    ['(a) launch → window shown [ms]', ...nomi.map((n) => cella(buoni(n).map((r) => r.finestraMs), ms))],
    ['(b) launch → viewer loaded [ms]', ...nomi.map((n) => cella(buoni(n).map((r) => r.caricataMs), ms))],
    [`(c) RSS sum, idle ${INATTIVO_MS / 1000} s [MiB]`, ...nomi.map((n) => cella(buoni(n).map((r) => r.rss), mib))],
    [`(c) PSS sum, idle ${INATTIVO_MS / 1000} s [MiB]`, ...nomi.map((n) => cella(buoni(n).map((r) => r.pss), mib))],
    [`(c) USS sum, idle ${INATTIVO_MS / 1000} s [MiB]`, ...nomi.map((n) => cella(buoni(n).map((r) => r.uss), mib))],
    ['processes in the tree', ...nomi.map((n) => cella(buoni(n).map((r) => r.processi.length), ms))],
    ['window size (last round)', ...nomi.map((n) => buoni(n).at(-1)?.geometria ?? 'n/a')],
    ['window title (last round)', ...nomi.map((n) => buoni(n).at(-1)?.titolo ?? 'n/a')],
  ];
  const conModello = buoni('guscioConModello');
  const seconde = buoni('guscio').flatMap((r) => r.seconde ?? []);
  righe.push(
    ['(d) launch with a model, shell closed → handleFile [ms]', cella(conModello.map((r) => r.handleFileMs), ms)],
    ['      its rounds (ok/all), launch → viewer loaded [ms]', `${conModello.length}/${risultati.filter((r) => r.nome === 'guscioConModello').length}, `
      + cella(conModello.map((r) => r.caricataMs), ms)],
    [`(e) second launch → handleFile [ms] (${seconde.length} launches)`, cella(seconde.map((r) => r.handleFileMs), ms)],
    ['      second launch → its process ended [ms]', cella(seconde.map((r) => r.fineMs), ms)],
  );
  // The shell's own rows leave the other programs' cells empty.
  const larghezze = righe[0].map((_, c) => Math.max(...righe.map((r) => [...(r[c] ?? '')].length)));
  const riga = (r) => righe[0].map((_, c) => (r[c] ?? '').padEnd(larghezze[c])).join('   ').trimEnd();

  const out = [];
  out.push('');
  out.push(`Start-up and idle memory: shell vs Chromium app window on the same viewer page`);
  out.push(`  page:    ${INDIRIZZO_VISORE} (stand-in viewer on loopback)`);
  out.push(`  rounds:  ${GIRI} of each, alternating, after ${RISCALDAMENTO} uncounted warm-up launch(es) of each;`);
  out.push('           every launch from a new profile (new XDG folders; new --user-data-dir)');
  out.push('  cells:   median  (min–max)');
  out.push('');
  out.push(riga(righe[0]));
  out.push(larghezze.map((l) => '-'.repeat(l)).join('   '));
  for (const r of righe.slice(1)) out.push(riga(r));
  out.push('');
  out.push('Median RSS / PSS / USS by process kind [MiB] (processes of that kind summed per round):');
  for (const n of nomi) {
    const giri = buoni(n);
    if (!giri.length) continue;
    const tipi = [...new Set(giri.flatMap((r) => r.processi.map((p) => p.tipo)))].sort();
    out.push(`  ${CONCORRENTI[n].etichetta}`);
    for (const t of tipi) {
      const somma = (campo) => giri.map((r) => r.processi.filter((p) => p.tipo === t).reduce((s, p) => s + p[campo], 0));
      const quanti = mediana(giri.map((r) => r.processi.filter((p) => p.tipo === t).length));
      out.push(`    ${t.padEnd(44)} ×${String(quanti).padEnd(3)}${memorie((c) => mediana(somma(c)))}`);
    }
  }
  if (contesto.servizi?.processi.length) {
    out.push('  session D-Bus and the services it started on request, alive at the end (shared by both');
    out.push('  programs, counted in neither column):');
    const tipi = [...new Set(contesto.servizi.processi.map((p) => p.tipo))].sort();
    for (const t of tipi) {
      const di = contesto.servizi.processi.filter((p) => p.tipo === t);
      out.push(`    ${t.padEnd(44)} ×${String(di.length).padEnd(3)}${memorie((c) => di.reduce((s, p) => s + p[c], 0))}`);
    }
  }
  out.push('');
  const g = buoni('guscio');
  const c = buoni('chromium');
  const m = buoni('motore');
  const obiettivi = [
    ['figure', 'shell', 'reference', 'goal'],
    ['launch → viewer loaded, shell ÷ chromium --app', rapporto(g.map((r) => r.caricataMs), c.map((r) => r.caricataMs)),
      cella(c.map((r) => r.caricataMs), ms), '≤ 0.50×'],
    ['  the engine alone ÷ chromium --app (its floor)', rapporto(m.map((r) => r.caricataMs), c.map((r) => r.caricataMs)), '', ''],
    ['  the shell ÷ the engine alone', rapporto(g.map((r) => r.caricataMs), m.map((r) => r.caricataMs)), '', ''],
    ['launch with a model, shell closed → handleFile', cella(conModello.map((r) => r.handleFileMs), ms), '—', '≤ 1000 ms median'],
    ['second launch → handleFile', cella(seconde.map((r) => r.handleFileMs), ms), '—', '≤ 150 ms median'],
    ['memory idle, RSS shell ÷ chromium --app', rapporto(g.map((r) => r.rss), c.map((r) => r.rss)), `${cella(c.map((r) => r.rss), mib)} MiB`, '≤ 0.50×'],
    ['memory idle, PSS shell ÷ chromium --app', rapporto(g.map((r) => r.pss), c.map((r) => r.pss)), `${cella(c.map((r) => r.pss), mib)} MiB`, '≤ 0.50×'],
    ['  the engine alone ÷ chromium --app, RSS / PSS', `${rapporto(m.map((r) => r.rss), c.map((r) => r.rss))} / ${rapporto(m.map((r) => r.pss), c.map((r) => r.pss))}`, '', ''],
    ['256 MiB delivery ÷ read into faulted memory', 'bench/consegna', '', '≤ 2×'],
  ];
  const largo = obiettivi[0].map((_, k) => Math.max(...obiettivi.map((r) => [...r[k]].length)));
  out.push('Goals (medians; load average in the context below):');
  for (const r of obiettivi) out.push(`  ${r.map((x, k) => x.padEnd(largo[k])).join('   ').trimEnd()}`);
  out.push('');
  out.push('What is measured:');
  out.push('  (a) launch time stamp taken just before spawn; window time = the X MapNotify of the frame');
  out.push('      openbox puts around the application\'s first top-level window (xev on the root window;');
  out.push('      the window\'s _NET_WM_PID checked to belong to the launched process tree).');
  out.push('  (b) the stand-in viewer\'s server time stamp of the page\'s {tipo:"caricata"} record (sent');
  out.push('      on window `load`) minus the launch time stamp; same machine, same clock.');
  out.push('      The shell\'s (b) includes its own start-up path: the packaged startup page, the health');
  out.push('      check GET /viewer-3d/api/health, then the navigation to the viewer. Chromium loads the');
  out.push('      viewer directly, with no health check; so does the engine alone, a GTK window with one');
  out.push('      web view of the same engine and nothing of the shell (bench/avvio/motore.cpp).');
  out.push('  (c) sum over every process of the tree (the launched process, its descendants and any');
  out.push('      process inheriting the launch\'s marker variable) of Rss, Pss and Private_* from');
  out.push(`      /proc/PID/smaps_rollup, ${INATTIVO_MS / 1000} s after (b). RSS counts shared pages once per process;`);
  out.push('      PSS splits them among every process mapping them; USS (Private_Clean + Private_Dirty) is');
  out.push('      what no other process maps. Both count every process on the machine: while another program');
  out.push('      using the same libraries runs (a test with WebKit or Chromium), library pages are shared');
  out.push('      with it and PSS and USS drop for that round; RSS does not. Read the median.');
  out.push('      Session services started through D-Bus (not children of the launch) are not counted.');
  out.push('  (d) a round of its own: the shell launched with a small model file as its argument while no');
  out.push('      shell runs; the stand-in\'s handleFile record (its `chiamata`, the page\'s Date.now() when');
  out.push('      handleFile was called) minus the launch time stamp.');
  out.push(`  (e) after (c), ${SECONDE} launch(es) of the shell with a model file while the round's shell runs;`);
  out.push('      the running window\'s handleFile call minus the second launch\'s time stamp; the second');
  out.push('      process must end by itself with status 0.');
  out.push('');
  out.push('Context:');
  for (const [k, v] of contesto) out.push(`  ${k.padEnd(14)} ${v}`);
  const guasti = risultati.filter((r) => r.errore);
  if (guasti.length) {
    out.push('');
    out.push('Rounds that did not complete (left out of the figures):');
    for (const g of guasti) out.push(`  ${g.nome} #${g.numero}: ${g.errore}${g.uscita ? `\n    output: ${g.uscita.trim().split('\n').slice(-5).join('\n            ')}` : ''}`);
  }
  console.log(out.join('\n'));
}

// ---- main ------------------------------------------------------------------------------------

async function principale() {
  const { visore, ferma, allaFine } = await apriBanco({ script: 'avvio.mjs', log });
  const osservatore = new OsservatoreFinestre();
  allaFine(() => osservatore.ferma());
  await osservatore.pronto;
  const contesto = [
    ...await contestoProgrammi(),
    ['network', rete()],
    ['load before', carico()],
  ];
  const risultati = [];
  let servizi = null;
  try {
    contesto.push(['screen', (await xdotool('getdisplaygeometry')).replace(' ', 'x')]);
    const nomi = opzioni.programmi ? opzioni.programmi.split(',') : Object.keys(CONCORRENTI);
    const ignoti = nomi.filter((n) => !CONCORRENTI[n]);
    if (ignoti.length) throw new Error(`--programmi: unknown ${ignoti.join(', ')}`);
    for (let i = 0; i < RISCALDAMENTO; i++) {
      for (const n of nomi) {
        const r = await giro(n, visore, osservatore, -1 - i);
        log(`warm-up ${n}: ${r.errore ?? `window ${r.finestraMs} ms, viewer ${r.caricataMs} ms`}`);
        await pausa(1000);
      }
    }
    for (let i = 1; i <= GIRI; i++) {
      for (const n of nomi) {
        const r = await giro(n, visore, osservatore, i);
        risultati.push(r);
        log(`round ${i} ${n}: ${r.errore ?? `window ${r.finestraMs} ms (${r.proprietario}), viewer ${r.caricataMs} ms`
          + (r.handleFileMs !== undefined ? `, handleFile ${r.handleFileMs} ms` : '')
          + (r.processi ? `, RSS ${mib(r.rss)} MiB, PSS ${mib(r.pss)} MiB, ${r.processi.length} processes` : '')
          + (r.seconde ? `, second launches → handleFile ${r.seconde.map((x) => x.handleFileMs).join(' ')} ms` : '')}`);
        await pausa(1000);
      }
    }
    servizi = serviziDiSessione();
  } finally {
    await ferma();
  }
  contesto.push(['load after', carico()]);
  contesto.servizi = servizi;
  stampa(risultati, contesto);
}

await principale();
