// Watcher benchmark. For each size (random bytes with an .stl extension), the real shell opens
// the model from its command line; then, round after round, the file is saved again as editing
// programs do (a temporary sibling written whole, then renamed onto the name) and the stand-in
// viewer records when handleFile was called (page Date.now()) and how long reading the File took.
// Reported, per size: from the end of the last write (the rename follows) to the handleFile call, and to
// the new bytes read in the page, beside the watcher's own floor (quiet period + one size check).
//
// Then, with a model open and watched, the CPU time of the shell's process (utime + stime of
// /proc/PID/stat, and the sum of its threads' run time from /proc/PID/task/*/schedstat):
//   idle      the folder sees nothing for --inattivo-s seconds;
//   busy      another file of the same folder is written --scritture times (open, write, close);
// and, as a reference, the same idle span and the same writes in a folder the shell does not watch
// (the model opened from elsewhere).
//
// It prints tables and never fails because something is slow. Run it through
// bench/sorveglianza/esegui.sh. Options:
//   --mib LIST        sizes in MiB, comma-separated (default 1,64)
//   --giri N          saves per size (default 5)
//   --scritture N     writes to the other file (default 10000)
//   --inattivo-s S    idle span in seconds (default 10)
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { Casa, Shell, attendi, pausa } from '../../tests/e2e/ambiente.mjs';
import { apriBanco, carico, cella, contestoProgrammi, leggi, ms, rete, tabella } from '../comune.mjs';

const MIB = 1024 * 1024;
const QUIETE_MS = 800;
const INTERVALLO_MS = 400;

const { values: opzioni } = parseArgs({
  options: {
    mib: { type: 'string', default: '1,64' },
    giri: { type: 'string', default: '5' },
    scritture: { type: 'string', default: '10000' },
    'inattivo-s': { type: 'string', default: '10' },
  },
});
const DIMENSIONI = opzioni.mib.split(',').map((x) => Number(x.trim()));
const GIRI = Number.parseInt(opzioni.giri, 10);
const SCRITTURE = Number.parseInt(opzioni.scritture, 10);
const INATTIVO_MS = Number(opzioni['inattivo-s']) * 1000;
if (!DIMENSIONI.every((d) => d > 0 && d <= 1024) || !(GIRI >= 1) || !(SCRITTURE >= 1) || !(INATTIVO_MS > 0)) {
  console.error('sorveglianza.mjs: --mib takes sizes in (0, 1024], --giri >= 1, --scritture >= 1, --inattivo-s > 0');
  process.exit(2);
}

const log = (...a) => console.error('[sorveglianza]', ...a);
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');

function versione(mib) {
  const b = crypto.randomBytes(Math.round(mib * MIB));
  if (b.length >= 84) b.writeUInt32LE(0, 80);  // no triangles: the stand-in draws nothing
  return b;
}

// The moment the last byte is written (before the rename, which releases the replaced file's
// blocks before it returns: tens of ms for a large one) and how long the rename took.
function salva(percorso, byte) {
  const temporaneo = path.join(path.dirname(percorso), `.~${path.basename(percorso)}.tmp`);
  fs.writeFileSync(temporaneo, byte);
  const fine = Date.now();
  fs.renameSync(temporaneo, percorso);
  return { fine, rinomina_ms: Date.now() - fine };
}

// CPU time of a process so far: `stat_ms` from /proc/PID/stat (utime + stime in 10 ms clock
// ticks, whole process, ended threads included) and, per live thread, its run time from
// /proc/PID/task/TID/schedstat (nanoseconds).
function cpu(pid) {
  const stat = leggi(`/proc/${pid}/stat`);
  if (!stat) return null;
  const campi = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const fili = new Map();
  for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
    const s = leggi(`/proc/${pid}/task/${t}/schedstat`);
    if (s) fili.set(t, Number(s.split(' ')[0]));
  }
  return { stat_ms: (Number(campi[11]) + Number(campi[12])) * 10, fili };  // USER_HZ is 100 on Linux
}
// From `a` to `b`: the process's ticks, and the run time of the threads alive at both readings
// (a thread that ended meanwhile takes its schedstat with it).
function differenza(a, b) {
  let ns = 0;
  for (const [t, v] of b.fili) if (a.fili.has(t)) ns += v - a.fili.get(t);
  return { stat_ms: b.stat_ms - a.stat_ms, thread_ms: ns / 1e6 };
}

async function eventi(visore) { return (await visore.eventi('handleFile')).sort((a, b) => a.seq - b.seq); }

// One launch on a model of `mib` MiB, then `GIRI` saves, one at a time.
async function ricariche(visore, mib) {
  await visore.reset();
  const casa = new Casa();
  const percorso = path.join(casa.radice, `modello-${mib}MiB.stl`);
  fs.writeFileSync(percorso, versione(mib));
  const shell = new Shell(casa, [percorso]);
  const giri = [];
  try {
    await shell.finestra();
    await attendi(async () => (await eventi(visore)).length >= 1, 'il modello aperto', 120000);
    for (let g = 1; g <= GIRI; g++) {
      await pausa(1000);
      const byte = versione(mib);
      const atteso = sha(byte);
      const { fine, rinomina_ms } = salva(percorso, byte);
      const e = await attendi(async () => (await eventi(visore))[g], `la ricarica ${g}`, 120000);
      const giro = {
        giro: g, ok: e.sha256 === atteso,
        a_handleFile_ms: e.chiamata - fine,
        a_byte_ms: e.chiamata - fine + (e.lettura_ms ?? NaN),
        rinomina_ms,
      };
      giri.push(giro);
      log(`${mib} MiB round ${g}: handleFile ${giro.a_handleFile_ms} ms, bytes ${giro.a_byte_ms} ms after the write${giro.ok ? '' : ' WRONG BYTES'}`);
    }
  } finally {
    await shell.termina();
    casa.pulisci();
  }
  return { mib, giri };
}

function scriviAltro(cartella, n) {
  const altro = path.join(cartella, 'altro.stl');
  const dati = Buffer.alloc(4096, 7);
  const t = Date.now();
  for (let i = 0; i < n; i++) fs.writeFileSync(altro, dati);
  return Date.now() - t;
}

// CPU of the shell's process while idle and during the writes, with the busy folder watched or
// not (`sorvegliata`: the model lives in the busy folder, else in another one).
async function costo(visore, sorvegliata) {
  await visore.reset();
  const casa = new Casa();
  const occupata = path.join(casa.radice, 'occupata');
  const altrove = path.join(casa.radice, 'altrove');
  fs.mkdirSync(occupata);
  fs.mkdirSync(altrove);
  const percorso = path.join(sorvegliata ? occupata : altrove, 'pezzo.stl');
  fs.writeFileSync(percorso, versione(1));
  const shell = new Shell(casa, [percorso]);
  try {
    await shell.finestra();
    await attendi(async () => (await eventi(visore)).length >= 1, 'il modello aperto', 120000);
    await pausa(3000);  // the page settles
    const pid = shell.processo.pid;
    const a = cpu(pid);
    await pausa(INATTIVO_MS);
    const b = cpu(pid);
    const scrittura_ms = scriviAltro(occupata, SCRITTURE);
    await pausa(2000);  // whatever the writes queued is handled
    const c = cpu(pid);
    const ricaricati = (await eventi(visore)).length - 1;
    return { sorvegliata, inattivo: differenza(a, b), scritture: differenza(b, c), scrittura_ms, fili: c.fili.size, ricaricati };
  } finally {
    await shell.termina();
    casa.pulisci();
  }
}

function stampa(risultati, costi, contesto) {
  const righe = [];
  righe.push('Watcher: a saved model back in the viewer, and the cost of the watch', '');
  for (const [k, v] of contesto) righe.push(`${k}: ${v}`);
  righe.push('', `Reload after a save (temporary sibling + rename), ${GIRI} saves per size; median (min–max) in ms`);
  const t = [['', ...risultati.map((r) => `${r.mib} MiB`)]];
  const colonna = (campo) => risultati.map((r) => cella(r.giri.filter((g) => g.ok).map((g) => g[campo]), ms));
  t.push(['end of write → handleFile called', ...colonna('a_handleFile_ms')]);
  t.push(['end of write → new bytes read in the page', ...colonna('a_byte_ms')]);
  t.push(['of which the rename onto the name', ...colonna('rinomina_ms')]);
  t.push(['floor: quiet period + size check', ...risultati.map(() => `${QUIETE_MS + INTERVALLO_MS}`)]);
  t.push(['saves with the right bytes', ...risultati.map((r) => `${r.giri.filter((g) => g.ok).length}/${r.giri.length}`)]);
  righe.push(...tabella(t));
  righe.push('', `CPU time of the shell's process [ms] (stat: utime+stime in 10 ms ticks / threads: schedstat of the threads alive throughout)`);
  const c = [['', 'idle span', `${SCRITTURE} writes to another file`, 'writes took [ms]', 'reloads']];
  for (const k of costi) {
    const nome = k.sorvegliata ? 'the busy folder is watched' : 'reference: not watched';
    c.push([nome, `${k.inattivo.stat_ms} / ${k.inattivo.thread_ms.toFixed(1)}`,
      `${k.scritture.stat_ms} / ${k.scritture.thread_ms.toFixed(1)}`, `${k.scrittura_ms}`, `${k.ricaricati}`]);
  }
  righe.push(...tabella(c));
  righe.push('', `idle span: ${INATTIVO_MS / 1000} s; cells "stat / threads".`);
  console.log(righe.join('\n'));
}

async function principale() {
  const { visore, ferma } = await apriBanco({ script: 'sorveglianza.mjs', log });
  const contesto = [...await contestoProgrammi(), ['network', rete()], ['load before', carico()]];
  const risultati = [];
  const costi = [];
  try {
    for (const mib of DIMENSIONI) risultati.push(await ricariche(visore, mib));
    for (const sorvegliata of [true, false]) {
      const k = await costo(visore, sorvegliata);
      costi.push(k);
      log(`${sorvegliata ? 'watched' : 'not watched'}: idle ${k.inattivo.thread_ms.toFixed(1)} ms, writes ${k.scritture.thread_ms.toFixed(1)} ms`);
    }
  } finally {
    await ferma();
  }
  contesto.push(['load after', carico()]);
  stampa(risultati, costi, contesto);
}

await principale();
