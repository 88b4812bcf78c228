// Process trees and their resident memory, for the benchmarks in bench/consegna/ and bench/cache/.
//
// A launch is found as the launched process, its descendants and every process whose environment
// carries the launch's marker variable (helpers that leave their parent, such as a sandbox
// launcher or a crash handler, still inherit it). A sampler reads VmRSS and VmHWM from
// /proc/PID/status of every process of the tree at a fixed period, and keeps for each process its
// largest VmRSS and its last VmHWM (the kernel's own peak, which no sampling period can miss), and
// for the tree the sum of VmRSS at each sample; and the CPU time each process used so far.
import fs from 'node:fs';
import path from 'node:path';

function leggi(file) {
  try { return fs.readFileSync(file, 'utf8'); } catch { return null; }
}

function tuttiIProcessi() {
  const elenco = [];
  for (const voce of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(voce)) continue;
    const stat = leggi(`/proc/${voce}/stat`);
    if (!stat) continue;
    const campi = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (campi[0] === 'Z' || campi[0] === 'X') continue;  // zombies hold no memory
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
// Environments are read once per process id. (Chromium overwrites its own environment block
// with its process title, so its processes are found by descent, not by the marker.)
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
