// Where the CPU time goes, by phase: a system-wide `perf record` (call chains, wall-clock time
// stamps) around one benchmark round, then, for each phase [da, a) in Date.now() milliseconds,
// the CPU time of every thread of the processes of interest (samples × period), the share of it
// spent in the kernel, and the user-space functions the samples were in (the innermost frame
// outside the kernel: for a page fault inside memmove, memmove). Idle CPU is counted too.
//
// Needs perf (Debian package linux-perf) and the right to sample the whole machine (root, or
// kernel.perf_event_paranoid <= 0); without them `disponibile()` says why and nothing is recorded.
import { spawn, execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';

const esegui = promisify(execFile);
const FREQUENZA = 499;  // samples per second and CPU

export async function disponibile() {
  try {
    await esegui('perf', ['record', '-a', '-q', '-o', '/dev/null', '--', 'true']);
    return null;
  } catch (e) {
    return `perf record -a not usable here (${(e.stderr || e.message || '').toString().trim().split('\n')[0]})`;
  }
}

export class Profilo {
  constructor(cartella) {
    this.file = path.join(cartella, `perf-${process.pid}-${Date.now()}.data`);
    this.processo = null;
  }
  async avvia() {
    this.processo = spawn('perf', ['record', '-a', '-g', '-q', '-F', String(FREQUENZA), '-k', 'CLOCK_REALTIME',
      '-o', this.file], { stdio: ['ignore', 'ignore', 'pipe'] });
    this.errori = '';
    this.processo.stderr.on('data', (d) => { this.errori += d; });
    this.finito = new Promise((r) => this.processo.once('exit', r));
    // perf needs a moment to open its events on every CPU.
    await new Promise((r) => setTimeout(r, 500));
  }
  async ferma() {
    if (!this.processo) return;
    this.processo.kill('SIGINT');
    await this.finito;
    this.processo = null;
  }

  // fasi: [{nome, da, a}] (Date.now() ms); nomi: Map(pid -> kind name) of the processes of
  // interest. Returns, per phase, the wall time and rows {processo, filo, ms, kernel, funzioni}
  // sorted by CPU time, plus the idle time of all CPUs.
  async analizza(fasi, nomi) {
    const { stdout } = await esegui('perf', ['script', '-i', this.file, '-F', 'comm,pid,tid,time,ip,sym,dso'],
      { maxBuffer: 1 << 30 });
    const msCampione = 1000 / FREQUENZA;
    const risultato = fasi.map((f) => ({ ...f, fili: new Map(), inattivo: 0 }));
    for (const blocco of stdout.split('\n\n')) {
      const righe = blocco.split('\n').filter(Boolean);
      const m = righe[0]?.match(/^\s*(.+?)\s+(\d+)\/(\d+)\s+(\d+\.\d+):/);
      if (!m) continue;
      const [, filo, pid, , t] = m;
      const ms = Number(t) * 1000;
      const fase = risultato.find((f) => ms >= f.da && ms < f.a);
      if (!fase) continue;
      if (pid === '0') { fase.inattivo += msCampione; continue; }
      const processo = nomi.get(Number(pid));
      if (!processo) continue;
      const cornici = righe.slice(1).map((r) => r.trim().match(/^\S+\s+(.*?)\s+\((.*)\)$/)).filter(Boolean);
      const nelKernel = cornici.length > 0 && cornici[0][2].includes('kernel');
      const utente = cornici.find((c) => !c[2].includes('kernel'));
      const funzione = !utente ? '(kernel only)'
        : utente[1] === '[unknown]' ? `[${path.basename(utente[2])}]` : utente[1].replace(/@.*$/, '');
      const chiave = `${processo}\u0000${filo}`;
      const v = fase.fili.get(chiave) || { processo, filo, ms: 0, kernelMs: 0, funzioni: new Map() };
      v.ms += msCampione;
      if (nelKernel) v.kernelMs += msCampione;
      v.funzioni.set(funzione, (v.funzioni.get(funzione) || 0) + msCampione);
      fase.fili.set(chiave, v);
    }
    return risultato.map((f) => ({
      nome: f.nome, muro: f.a - f.da, inattivo: f.inattivo,
      fili: [...f.fili.values()].sort((a, b) => b.ms - a.ms),
    }));
  }
}

// Lines of text for an analysis: per phase, the threads above `minimo` ms with their top functions.
export function righeProfilo(analisi, { cpu = 2, minimo = 20, funzioni = 4 } = {}) {
  const out = [];
  for (const f of analisi) {
    out.push(`  ${f.nome}: ${Math.round(f.muro)} ms wall × ${cpu} CPUs; idle ${Math.round(f.inattivo)} ms`);
    for (const v of f.fili.filter((x) => x.ms >= minimo)) {
      const top = [...v.funzioni].sort((a, b) => b[1] - a[1]).slice(0, funzioni)
        .map(([n, ms]) => `${n.length > 48 ? `${n.slice(0, 45)}...` : n} ${Math.round((ms * 100) / v.ms)}%`).join(', ');
      out.push(`    ${`${v.processo} / ${v.filo}`.padEnd(44)} ${String(Math.round(v.ms)).padStart(5)} ms  kernel ${String(Math.round((v.kernelMs * 100) / v.ms)).padStart(3)}%   ${top}`);
    }
  }
  return out;
}

// The system calls of one process (all its threads) that took at least `minimoMs`, with their
// durations, through `perf trace` (tracepoints: the process runs at full speed). Time stamps are
// the monotonic clock, mapped onto Date.now() through process.hrtime (the same clock).
const CHIAMATE = 'read,pread64,write,pwrite64,fsync,fdatasync,rename,renameat,renameat2,openat,ftruncate,mmap,munmap';

export class TracciaChiamate {
  constructor(cartella, minimoMs = 1) {
    this.file = path.join(cartella, `trace-${process.pid}-${Date.now()}.txt`);
    this.minimoMs = minimoMs;
    this.processo = null;
  }
  async avvia(pid) {
    this.processo = spawn('perf', ['trace', '-T', '-p', String(pid), '--duration', String(this.minimoMs),
      '-e', CHIAMATE, '-o', this.file], { stdio: ['ignore', 'ignore', 'ignore'] });
    this.finito = new Promise((r) => this.processo.once('exit', r));
    await new Promise((r) => setTimeout(r, 300));
  }
  async ferma() {
    if (!this.processo) return;
    this.processo.kill('SIGINT');
    await this.finito;
    this.processo = null;
  }
  // Per phase: {nome, chiamate: [{nome, n, ms, byte: [sizes]}]} sorted by time spent.
  async analizza(fasi) {
    const { readFile } = await import('node:fs/promises');
    let testo = '';
    try { testo = await readFile(this.file, 'utf8'); } catch { return []; }
    const scarto = Date.now() - Number(process.hrtime.bigint() / 1000n) / 1000;
    const risultato = fasi.map((f) => ({ ...f, chiamate: new Map() }));
    for (const riga of testo.split('\n')) {
      const m = riga.match(/^\s*(\d+\.\d+)\s+\(\s*(\d+\.\d+) ms\):\s+(?:\S+\/\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\w+)/);
      if (!m) continue;
      const [, t, durata, nome, argomenti] = m;
      const inizio = Number(t) + scarto;
      const fase = risultato.find((f) => inizio >= f.da && inizio < f.a);
      if (!fase) continue;
      const byte = Number(argomenti.match(/(?:count|len): (\d+)/)?.[1] ?? NaN);
      const v = fase.chiamate.get(nome) || { nome, n: 0, ms: 0, byte: [] };
      v.n += 1;
      v.ms += Number(durata);
      if (Number.isFinite(byte)) v.byte.push(byte);
      fase.chiamate.set(nome, v);
    }
    return risultato.map((f) => ({ nome: f.nome, chiamate: [...f.chiamate.values()].sort((a, b) => b.ms - a.ms) }));
  }
}

export function righeChiamate(analisi) {
  const mib = (b) => (b >= 1024 * 1024 ? `${(b / (1024 * 1024)).toFixed(b % (1024 * 1024) ? 1 : 0)} MiB` : `${b} B`);
  return analisi.filter((f) => f.chiamate.length).map((f) => `  ${f.nome}: ${f.chiamate.map((c) =>
    `${c.nome} ×${c.n} ${Math.round(c.ms)} ms${c.byte.length ? ` (${c.byte.slice(0, 6).map(mib).join(', ')}${c.byte.length > 6 ? ', …' : ''})` : ''}`).join('; ')}`);
}
