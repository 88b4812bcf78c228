// What the benchmarks in bench/avvio/, bench/consegna/ and bench/cache/ share: the stand-in viewer's
// start, the context lines of their reports, waiting and stopping, the process tree of a launch
// and the sampling of its memory, a headless Chromium, and the helpers of their tables.
//
// A launch's tree is the launched process, its descendants and every process whose environment
// carries the launch's marker variable (helpers that leave their parent, such as a sandbox
// launcher or a crash handler, still inherit it).
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import { Casa, Visore, avviaDesktop, fermaDesktop, pausa, BINARIO } from '../tests/e2e/ambiente.mjs';

const esegui = promisify(execFile);

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
// The flags every Chromium of the benchmarks starts with.
export const ARGOMENTI_CHROMIUM = Object.freeze([
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
]);
// The stand-in viewer's page over plain HTTP on loopback, for a headless Chromium.
export const PAGINA_CHROMIUM = 'http://localhost:8080/viewer-3d/viewer';

// ---- waiting and stopping -------------------------------------------------------------------

// Calls `prova` every `passo` ms until it returns something truthy (returned) or `ms` pass (null).
export async function attendiFinoA(prova, ms, passo = 250) {
  const fine = Date.now() + ms;
  while (Date.now() < fine) {
    const r = await prova();
    if (r) return r;
    await pausa(passo);
  }
  return null;
}

// The stand-in viewer listens on fixed ports that the tests use too: wait for them to be free.
export async function avviaVisore(log) {
  for (let tentativo = 1; ; tentativo++) {
    const visore = new Visore();
    try {
      await visore.avvia();
      return visore;
    } catch (e) {
      if (tentativo >= 40) throw e;
      log(`stand-in viewer did not start (${e.message}); ports busy? retrying in 15 s`);
      await pausa(15000);
    }
  }
}

// SIGTERM to the launched process, then waits for its whole tree (an `Albero`) to go; whatever is
// left after 10 s gets SIGKILL, by pid.
async function termina(figlio, albero) {
  let pids = albero.pid();
  if (figlio.exitCode === null && figlio.signalCode === null) figlio.kill('SIGTERM');
  const andati = await attendiFinoA(async () => {
    pids = albero.pid();
    return pids.length === 0 && (figlio.exitCode !== null || figlio.signalCode !== null);
  }, 10000, 100);
  if (!andati) {
    for (const pid of pids) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone already */ } }
    await pausa(1000);
  }
}

// ---- the report's context -------------------------------------------------------------------

export async function versione(file, argomenti) {
  try { return (await esegui(file, argomenti)).stdout.trim(); } catch { return 'unknown'; }
}

// The first context lines of every report: the programs compared and the machine.
export async function contestoProgrammi() {
  return [
    ['shell', BINARIO],
    ['chromium', await versione(CHROMIUM, ['--version'])],
    ['WebKitGTK', `${await versione('pkg-config', ['--modversion', 'webkit2gtk-4.1'])} (development package)`],
    ['machine', `${os.cpus().length} × ${os.cpus()[0]?.model ?? '?'}, ${(os.totalmem() / 2 ** 30).toFixed(1)} GiB`],
  ];
}

// Set by esegui.sh when the run has a network namespace of its own.
export const rete = () => (process.env.TARNO_BANCO_RETE === 'privata'
  ? 'own network namespace, loopback only' : 'the machine\'s (no namespace)');

export const carico = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');

// ---- processes ------------------------------------------------------------------------------

export function leggi(file) {
  try { return fs.readFileSync(file, 'utf8'); } catch { return null; }
}

// Every live process: {pid, ppid}; zombies are left out (they hold no memory).
export function tuttiIProcessi() {
  const elenco = [];
  for (const voce of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(voce)) continue;
    const stat = leggi(`/proc/${voce}/stat`);
    if (!stat) continue;
    const campi = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (campi[0] === 'Z' || campi[0] === 'X') continue;
    elenco.push({ pid: Number(voce), ppid: Number(campi[1]) });
  }
  return elenco;
}

// A name for the kind of process: the program, plus Chromium's --type and utility sub-type.
export function tipo(pid) {
  let argv = (leggi(`/proc/${pid}/cmdline`) || '').split('\0').filter(Boolean);
  // Chromium rewrites its process title into one space-separated string.
  if (argv.length === 1 && argv[0].includes(' --')) argv = argv[0].split(' ');
  const programma = argv.length ? path.basename(argv[0]) : (leggi(`/proc/${pid}/comm`) || '?').trim();
  const valore = (nome) => argv.find((a) => a.startsWith(`--${nome}=`))?.slice(nome.length + 3);
  const t = valore('type');
  if (!t) return programma;
  const sotto = valore('utility-sub-type');
  return `${programma} ${t}${sotto ? ` (${sotto.replace(/\.mojom\./, '.')})` : ''}`;
}

// The processes of one launch: `radice` and its descendants, and every process whose environment
// holds `variabile`=`marcatore`. Processes in `escludi` are neither counted nor descended into
// (with the benchmark's own pid as `radice`, everything it started before the launch).
// Environments are read once per process id and `Albero`. (Chromium overwrites its own
// environment block with its process title, so its processes are found by descent, not by the
// marker.)
export class Albero {
  constructor({ radice = null, marcatore = null, variabile = null, escludi = [] } = {}) {
    this.radice = radice;
    this.voce = marcatore ? `${variabile}=${marcatore}` : null;
    this.escludi = new Set(escludi);
    this.marcati = new Map();  // pid -> carries the marker
  }
  pid() {
    const processi = tuttiIProcessi();
    const figli = new Map();
    for (const p of processi) {
      if (!figli.has(p.ppid)) figli.set(p.ppid, []);
      figli.get(p.ppid).push(p.pid);
    }
    const trovati = new Set();
    const coda = this.radice && processi.some((p) => p.pid === this.radice) ? [this.radice] : [];
    while (coda.length) {
      const pid = coda.pop();
      if (this.escludi.has(pid) && pid !== this.radice) continue;
      if (trovati.has(pid)) continue;
      trovati.add(pid);
      coda.push(...(figli.get(pid) || []));
    }
    if (this.escludi.has(this.radice)) trovati.delete(this.radice);
    if (this.voce) {
      for (const p of processi) {
        if (trovati.has(p.pid) || this.escludi.has(p.pid)) continue;
        if (!this.marcati.has(p.pid)) {
          const ambiente = leggi(`/proc/${p.pid}/environ`);
          this.marcati.set(p.pid, !!ambiente && ambiente.split('\0').includes(this.voce));
        }
        if (this.marcati.get(p.pid)) trovati.add(p.pid);
      }
    }
    return [...trovati];
  }
}

// Every process below `pid` now (itself included).
export function discendenti(pid) {
  return new Albero({ radice: pid }).pid();
}

// ---- resident memory of a tree --------------------------------------------------------------

// A sampler reads VmRSS and VmHWM from /proc/PID/status of every process of an `Albero` at a fixed
// period, and keeps for each process its largest VmRSS and its last VmHWM (the kernel's own peak,
// which no sampling period can miss), and for the tree the sum of VmRSS at each sample; and the
// CPU time each process used so far.
const MS_PER_TICK = 10;  // USER_HZ is 100 on Linux

// VmRSS and VmHWM of one process in KiB and the CPU time it used so far (user + system, ms), or
// null once it is gone.
export function statoMemoria(pid) {
  const s = leggi(`/proc/${pid}/status`);
  const stat = leggi(`/proc/${pid}/stat`);
  if (!s || !stat) return null;
  const kb = (campo) => Number(s.match(new RegExp(`^${campo}:\\s+(\\d+) kB`, 'm'))?.[1] ?? NaN);
  const rss = kb('VmRSS');
  const hwm = kb('VmHWM');
  const campi = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const cpu = (Number(campi[11]) + Number(campi[12])) * MS_PER_TICK;
  return Number.isNaN(rss) ? null : { rss, hwm: Number.isNaN(hwm) ? rss : hwm, cpu };
}

export class Campionatore {
  constructor(albero, periodoMs = 100) {
    this.albero = albero;
    this.periodoMs = periodoMs;
    this.processi = new Map();  // pid -> { tipo, maxRss, hwm, primoRss }
    this.campioni = [];         // { t, somma, perPid: Map(pid -> rss), cpu: Map(pid -> ms) }
    this.timer = null;
  }
  campiona() {
    const t = Date.now();
    const perPid = new Map();
    const cpu = new Map();
    let somma = 0;
    for (const pid of this.albero.pid()) {
      const m = statoMemoria(pid);
      if (!m) continue;
      let p = this.processi.get(pid);
      if (!p) {
        p = { pid, tipo: tipo(pid), maxRss: 0, hwm: 0 };
        this.processi.set(pid, p);
      }
      p.maxRss = Math.max(p.maxRss, m.rss);
      p.hwm = Math.max(p.hwm, m.hwm);
      perPid.set(pid, m.rss);
      cpu.set(pid, m.cpu);
      somma += m.rss;
    }
    this.campioni.push({ t, somma, perPid, cpu });
  }
  avvia() {
    this.campiona();
    this.timer = setInterval(() => this.campiona(), this.periodoMs);
  }
  ferma() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.campiona();
  }
  // The last sample taken at or before `t` (the first one if none).
  campioneA(t) {
    let scelto = this.campioni[0];
    for (const c of this.campioni) {
      if (c.t <= t) scelto = c;
      else break;
    }
    return scelto;
  }
  // The tree at time `t` (the last sample taken by then): the sum and each kind's VmRSS (KiB),
  // and each kind's CPU time used since its processes started (ms; processes gone by then are
  // counted with their last sample).
  istantanea(t) {
    const c = this.campioneA(t);
    const tipi = {};
    const cpu = {};
    for (const [pid, rss] of c.perPid) {
      const nome = nomeBreve(this.processi.get(pid).tipo);
      tipi[nome] = (tipi[nome] || 0) + rss;
    }
    const ultimo = new Map();
    for (const x of this.campioni) {
      if (x.t > c.t) break;
      for (const [pid, ms] of x.cpu) ultimo.set(pid, ms);
    }
    for (const [pid, ms] of ultimo) {
      const nome = nomeBreve(this.processi.get(pid).tipo);
      cpu[nome] = (cpu[nome] || 0) + ms;
    }
    return { tCampione: c.t, somma: c.somma, tipi, cpu };
  }
  // Figures for the samples from `da` to `a` (the first sample after `a` included, so that a
  // short window still holds one): the tree's baseline (the sample at `da`), its peak sum and
  // when, and per process kind the baseline, the VmRSS in the tree's peak sample, the largest
  // VmRSS sampled in the window (summed over the kind's processes) and the largest VmHWM of the
  // whole run (KiB).
  riassunto(da, a = Infinity) {
    const base = this.campioneA(da);
    const finestra = [];
    for (const c of this.campioni) {
      if (c.t < base.t) continue;
      finestra.push(c);
      if (c.t > a) break;
    }
    let picco = base;
    for (const c of finestra) if (c.somma > picco.somma) picco = c;
    const tipi = new Map();
    for (const p of this.processi.values()) {
      const nome = nomeBreve(p.tipo);
      const v = tipi.get(nome) || { tipo: nome, quanti: 0, base: 0, maxRss: 0, hwm: 0, inPicco: 0 };
      v.quanti += 1;
      v.base += base.perPid.get(p.pid) || 0;
      v.maxRss += Math.max(0, ...finestra.map((c) => c.perPid.get(p.pid) || 0));
      v.hwm += p.hwm;
      v.inPicco += picco.perPid.get(p.pid) || 0;
      tipi.set(nome, v);
    }
    return { base: base.somma, picco: picco.somma, tPicco: picco.t, tipi: [...tipi.values()] };
  }
}

// Shorter names for the kinds that matter here; anything else keeps its own.
function nomeBreve(t) {
  return t
    .replace(/^chromium utility \(network\.NetworkService\)$/, 'chromium network service')
    .replace(/^chromium utility \(storage\.StorageService\)$/, 'chromium storage service')
    .replace(/^chromium utility \(([^)]*)\)$/, 'chromium utility: $1');
}

// ---- the shell ------------------------------------------------------------------------------

// The shell started in `casa` (a Casa of the end-to-end tests) with `variabile`=`marcatore` in its
// environment, its output kept, its process tree sampled every 100 ms from the launch.
export class GuscioCampionato {
  constructor(casa, variabile, marcatore) {
    this.casa = casa;
    this.variabile = variabile;
    this.marcatore = marcatore;
    this.uscita = '';  // stdout and stderr
  }
  // Starts the shell with `argomenti` (the program at `binario`); `traccia`, when given, follows
  // it from its start.
  async avvia(argomenti, traccia = null, binario = BINARIO) {
    this.avviato = Date.now();  // just before the spawn
    this.figlio = spawn(binario, argomenti, {
      cwd: this.casa.radice,
      env: this.casa.env({ [this.variabile]: this.marcatore }),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.figlio.stdout.on('data', (d) => { this.uscita += d; });
    this.figlio.stderr.on('data', (d) => { this.uscita += d; });
    if (traccia) await traccia.avvia(this.figlio.pid);
    this.albero = new Albero({ radice: this.figlio.pid, marcatore: this.marcatore, variabile: this.variabile });
    this.campionatore = new Campionatore(this.albero, 100);
    this.campionatore.avvia();
  }
  finito() { return this.figlio.exitCode !== null || this.figlio.signalCode !== null; }
  // Stops the sampler and ends the shell's whole tree.
  async chiudi() {
    if (this.campionatore) this.campionatore.ferma();
    if (this.figlio) await termina(this.figlio, this.albero);
  }
}

// One round of the real shell in new XDG folders, sampled from its launch. `corpo(guscio, casa)`
// does the round and fills `esito`; then the profile and the system-call trace, when given, are
// analysed over the phases `fasi(esito)` returns (null: nothing to analyse). A failure is kept in
// esito.errore with the shell's last output; the shell's tree always ends and the folders go.
export async function giroDelGuscio({ variabile, marcatore, argomenti = [], esito, profilo = null, traccia = null,
  fasi = () => null, binario = BINARIO }, corpo) {
  const casa = new Casa();
  const guscio = new GuscioCampionato(casa, variabile, marcatore);
  try {
    if (profilo) await profilo.avvia();
    await guscio.avvia(argomenti, traccia, binario);
    await corpo(guscio, casa);
    const f = fasi(esito);
    if (profilo) {
      await profilo.ferma();
      const nomi = new Map([...guscio.campionatore.processi.values()].map((p) => [p.pid, p.tipo]));
      if (f) esito.profilo = await profilo.analizza(f, nomi);
    }
    if (traccia) {
      await traccia.ferma();
      if (f) esito.chiamate = await traccia.analizza(f);
    }
  } catch (e) {
    esito.errore = e.message;
    esito.uscita = guscio.uscita.slice(-2000);
  } finally {
    if (profilo) await profilo.ferma();
    if (traccia) await traccia.ferma();
    await guscio.chiudi();
    casa.pulisci();
  }
  return esito;
}

// ---- a headless Chromium --------------------------------------------------------------------

// Chromium headless through playwright-core on a profile on disk (`datiUtente`), showing the
// stand-in viewer's page; its processes (whatever this benchmark starts from the launch on, below
// its own process) sampled every 100 ms from the launch.
export class ChromiumCampionato {
  // Returns the page.
  async avvia(datiUtente) {
    const prima = discendenti(process.pid);
    this.contesto = await chromium.launchPersistentContext(datiUtente, {
      executablePath: CHROMIUM,
      headless: true,
      args: ARGOMENTI_CHROMIUM,
    });
    this.albero = new Albero({ radice: process.pid, escludi: prima });
    this.campionatore = new Campionatore(this.albero, 100);
    this.campionatore.avvia();
    const pagina = this.contesto.pages()[0] || await this.contesto.newPage();
    await pagina.goto(PAGINA_CHROMIUM);
    return pagina;
  }
  // Stops the sampler, closes the browser and kills whatever of its tree is left.
  async chiudi() {
    if (this.campionatore) this.campionatore.ferma();
    if (this.contesto) await this.contesto.close().catch(() => {});
    if (this.albero) {
      for (const pid of this.albero.pid()) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
    }
  }
}

// ---- the tables -----------------------------------------------------------------------------

export const mediana = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

export const ms = (v) => `${Math.round(v)}`;
export const mibKb = (kb) => (kb / 1024).toFixed(0);

// Median (min–max) of the numbers among `valori`, or the one value when they are all equal.
export function cella(valori, formato) {
  const v = valori.filter((x) => typeof x === 'number' && Number.isFinite(x));
  if (!v.length) return '—';
  if (Math.min(...v) === Math.max(...v)) return formato(v[0]);
  return `${formato(mediana(v))} (${formato(Math.min(...v))}–${formato(Math.max(...v))})`;
}

// Rows of cells as aligned lines, the first row as the heading.
export function tabella(righe) {
  const larghezze = righe[0].map((_, c) => Math.max(...righe.map((r) => [...(r[c] ?? '')].length)));
  const riga = (r) => r.map((x, c) => (x ?? '').padEnd(larghezze[c])).join('   ').trimEnd();
  return [riga(righe[0]), larghezze.map((l) => '-'.repeat(l)).join('   '), ...righe.slice(1).map(riga)];
}

// ---- the end of a run -----------------------------------------------------------------------

// Wraps the clean-up of a run so that it runs once, on the way out or on SIGINT / SIGTERM.
export function fermataUnica(pulisci) {
  let fermato = false;
  const ferma = async () => {
    if (fermato) return;
    fermato = true;
    await pulisci();
  };
  process.once('SIGINT', () => { ferma().finally(() => process.exit(130)); });
  process.once('SIGTERM', () => { ferma().finally(() => process.exit(143)); });
  return ferma;
}

// The set-up every benchmark shares: the built shell (or exit 2), a scratch folder when
// `cartella` names one, the window manager and the stand-in viewer. `banco.ferma()` undoes it
// once, also on Ctrl+C, after whatever the benchmark added with `banco.allaFine(fn)`.
export async function apriBanco({ script, log, cartella = null }) {
  if (!fs.existsSync(BINARIO)) {
    console.error(`${script}: ${BINARIO} is missing; build it with: bash script/compila.sh`);
    process.exit(2);
  }
  const poi = [];
  const banco = {
    cartella: cartella ? fs.mkdtempSync(path.join(os.tmpdir(), `tarno-banco-${cartella}-`)) : null,
    visore: null,
    allaFine: (fn) => { poi.push(fn); },
  };
  banco.ferma = fermataUnica(async () => {
    for (const fn of poi.reverse()) await fn();
    if (banco.visore) await banco.visore.ferma();
    fermaDesktop();
    if (banco.cartella) fs.rmSync(banco.cartella, { recursive: true, force: true });
  });
  await avviaDesktop();
  banco.visore = await avviaVisore(log);
  return banco;
}
