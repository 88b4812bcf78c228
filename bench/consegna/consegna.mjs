// Delivery benchmark: a large model file given to the shell on its command line, until the
// viewer's handleFile holds its bytes, side by side with Chromium's own File.arrayBuffer() of the
// same file chosen in an <input type=file> (what a browser tab gets from a drop), in the same run.
//
// For each size (random bytes with an .stl extension) and each round, alternating:
//   shell     the real binary in a real window (Xvfb + openbox + session bus), new XDG folders,
//             the file as its only argument; the stand-in viewer records every step;
//   chromium  /usr/bin/chromium headless through playwright-core, a new profile, the stand-in
//             viewer's page over plain HTTP on loopback; setInputFiles on its #apri-file.
// Both run the same viewer page and the same handleFile, which times file.arrayBuffer() and the
// SHA-256 digest (crypto.subtle) apart. The process tree of each is sampled every 100 ms
// (VmRSS, VmHWM from /proc/PID/status).
//
// It prints tables and never fails because something is slow. Run it through
// bench/consegna/esegui.sh. Options:
//   --mib LIST   sizes in MiB, comma-separated (default 256,1024)
//   --giri N     rounds of each program per size (default 2)
//   --limite-s S give up on one round after S seconds (default 600)
//   --senza-profilo  skip the extra profiled round of each program (first size only; perf
//                record -a around it, phases as above; its figures are not in the tables)
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs, promisify } from 'node:util';
import { BINARIO, pausa } from '../../tests/e2e/ambiente.mjs';
import {
  ChromiumCampionato, apriBanco, attendiFinoA, carico, cella, contestoProgrammi,
  giroDelGuscio, mediana, mibKb, ms, rete, tabella,
} from '../comune.mjs';
import { Profilo, TracciaChiamate, disponibile, righeChiamate, righeProfilo } from './profilo.mjs';

const VARIABILE = 'TARNO_BANCO_CONSEGNA';
const MIB = 1024 * 1024;

const { values: opzioni } = parseArgs({
  options: {
    mib: { type: 'string', default: '256,1024' },
    giri: { type: 'string', default: '2' },
    'limite-s': { type: 'string', default: '600' },
    'senza-profilo': { type: 'boolean', default: false },
  },
});
const DIMENSIONI = opzioni.mib.split(',').map((x) => Number(x.trim()));
const GIRI = Number.parseInt(opzioni.giri, 10);
const LIMITE_MS = Number(opzioni['limite-s']) * 1000;
if (!DIMENSIONI.every((d) => d > 0 && d <= 1024) || !(GIRI >= 1) || !(LIMITE_MS > 0)) {
  console.error('consegna.mjs: --mib takes sizes in (0, 1024], --giri >= 1, --limite-s > 0');
  process.exit(2);
}

const log = (...a) => console.error('[consegna]', ...a);

// ---- the model files -----------------------------------------------------------------------

// Random bytes; the binary-STL triangle count (bytes 80-83) is zero, so the stand-in does not
// try to draw them.
function creaModello(cartella, mib) {
  const percorso = path.join(cartella, `modello-${mib}MiB.stl`);
  const byte = Math.round(mib * MIB);
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(percorso, 'w');
  const blocco = Buffer.alloc(16 * MIB);
  for (let scritti = 0; scritti < byte;) {
    const n = Math.min(blocco.length, byte - scritti);
    crypto.randomFillSync(blocco, 0, n);
    if (scritti === 0) blocco.fill(0, 80, Math.min(84, n));
    fs.writeSync(fd, blocco, 0, n);
    hash.update(blocco.subarray(0, n));
    scritti += n;
  }
  fs.closeSync(fd);
  return { mib, byte, percorso, sha256: hash.digest('hex') };
}

// ---- the machine's own floor: the same file read by this process ---------------------------------

// One read of the whole file with read(2) into `buffer`; the time of the reads alone [ms].
function leggiTutto(percorso, buffer) {
  const fd = fs.openSync(percorso, 'r');
  try {
    const t = process.hrtime.bigint();
    for (let letti = 0; letti < buffer.length;) {
      const n = fs.readSync(fd, buffer, letti, buffer.length - letti, letti);
      if (n <= 0) throw new Error(`${percorso}: short read`);
      letti += n;
    }
    return Number(process.hrtime.bigint() - t) / 1e6;
  } finally {
    fs.closeSync(fd);
  }
}

// The goal's reference: a read into memory already faulted in (a buffer filled once, read into
// again), and, beside it, a read into fresh memory (a new buffer each time: the page faults fall
// inside the read, as for a new ArrayBuffer).
function lettureDiRiferimento(modello) {
  const gia = Buffer.alloc(modello.byte);  // zero-filled: every page faulted in now
  leggiTutto(modello.percorso, gia);
  const riusata = leggiTutto(modello.percorso, gia);
  const fresca = leggiTutto(modello.percorso, Buffer.allocUnsafeSlow(modello.byte));
  return { riusata, fresca };
}

// The extension's reader alone (bench_consegna_lettore, built beside the shell): the same parallel
// read into a new anonymous mapping of another process, then into the same memory again; null
// when the program is not built.
const LETTORE = path.resolve(path.dirname(BINARIO), '../bench/consegna/bench_consegna_lettore');
async function letturaDelLettore(modello) {
  if (!fs.existsSync(LETTORE)) return null;
  const { stdout } = await promisify(execFile)(LETTORE, [modello.percorso]);
  return JSON.parse(stdout);
}

// ---- one round of the shell -------------------------------------------------------------------

const ilLog = (eventi, msg) => eventi.filter((e) => e.tipo === 'log' && e.msg === msg).sort((a, b) => a.seq - b.seq)[0];

// The steps of a round as phases [da, a), and the processes sampled, for the profile.
function fasiDi(esito) {
  return esito.tappe.slice(1).map((x, i) => ({ nome: x.fase, da: esito.tappe[i].t, a: x.t }));
}
function nomiDi(campionatore) {
  return new Map([...campionatore.processi.values()].map((p) => [p.pid, p.tipo.replace(/^chromium /, '')]));
}

// The figures both programs share. `da`: when the bytes were asked for / the file was chosen;
// `hf`: the stand-in's handleFile event; `tappe`: [name, time, phase ending there].
function misure(modello, hf, da, campionatore, tappe) {
  return {
    giusto: hf.byte === modello.byte && hf.sha256 === modello.sha256,
    letti: hf.letti === true,
    letturaMs: hf.lettura_ms,
    shaMs: hf.sha_ms,
    consegnaMs: hf.chiamata - da + hf.lettura_ms,
    memoria: campionatore.riassunto(da, hf.chiamata + hf.lettura_ms),
    memoriaTutta: campionatore.riassunto(da),
    tappe: [...tappe, ['arrayBuffer done', hf.chiamata + hf.lettura_ms, 'file.arrayBuffer()'],
      ['1 s after drawn', Date.now(), 'SHA-256, draw, 1 s idle']]
      .map(([nome, t, fase]) => ({ nome, fase, t, ...campionatore.istantanea(t) })),
  };
}

// The handleFile event once it came with bytes, then the model drawn and one quiet second.
async function attendiHandleFile(visore, controlla = async () => {}) {
  const hf = await attendiFinoA(async () => {
    await controlla();
    return (await visore.eventi('handleFile'))[0];
  }, LIMITE_MS);
  if (!hf) throw new Error(`no handleFile within ${LIMITE_MS / 1000} s`);
  if (hf.errore) throw new Error(`handleFile could not read the file: ${hf.errore}`);
  await attendiFinoA(async () => (await visore.eventi('disegnato')).length > 0, 30000);
  await pausa(1000);
  return hf;
}

async function giroGuscio(visore, modello, numero, profilo = null, traccia = null) {
  await visore.reset();
  await visore.scenario({ prezzo_dopo_ms: null });
  const esito = { programma: 'guscio', mib: modello.mib, numero };
  const marcatore = `${process.pid}-guscio-${modello.mib}-${numero}`;
  return giroDelGuscio({
    variabile: VARIABILE, marcatore, argomenti: [modello.percorso], esito, profilo, traccia,
    fasi: (e) => (e.tappe ? fasiDi(e) : null),
  }, async (guscio) => {
    const { figlio, campionatore } = guscio;
    const t0 = guscio.avviato;
    const hf = await attendiHandleFile(visore, async () => {
      if (guscio.finito()) throw new Error(`the shell ended (${figlio.exitCode ?? figlio.signalCode})`);
      const nonRitirato = ilLog(await visore.eventi(), 'file dal sistema operativo non ritirato');
      if (nonRitirato) throw new Error(`not delivered: ${JSON.stringify(nonRitirato.dati)}`);
    });
    campionatore.ferma();
    const eventi = await visore.eventi();
    const caricata = eventi.find((e) => e.tipo === 'caricata');
    const chiesto = ilLog(eventi, 'file dal sistema operativo');
    const ritirato = ilLog(eventi, 'file ritirato dal guscio');
    if (!caricata || !chiesto || !ritirato) throw new Error('the bridge did not log its steps');
    Object.assign(esito, {
      caricataMs: caricata.ts - t0,
      chiestoMs: chiesto.t - t0,
      contenutoMs: ritirato.dati.ms,
      fileMs: hf.chiamata - ritirato.t,
      handleFileMs: hf.chiamata - t0,
      ...misure(modello, hf, chiesto.t, campionatore, [
        ['bytes asked for', chiesto.t], ['bytes received', ritirato.t, 'contenuto_file'],
        ['handleFile called', hf.chiamata, 'new File + call'],
      ]),
    });
  });
}

// ---- one round of Chromium --------------------------------------------------------------------

async function giroChromium(visore, modello, numero, profilo = null) {
  await visore.reset();
  await visore.scenario({ prezzo_dopo_ms: null });
  const datiUtente = fs.mkdtempSync(path.join(os.tmpdir(), 'tarno-banco-chromium-'));
  const esito = { programma: 'chromium', mib: modello.mib, numero };
  const browser = new ChromiumCampionato();
  try {
    const pagina = await browser.avvia(datiUtente);
    const { campionatore } = browser;
    if (!await attendiFinoA(async () => (await visore.eventi('caricata')).length > 0, 30000)) {
      throw new Error('the viewer did not load');
    }
    await pausa(1000);
    if (profilo) await profilo.avvia();
    const t1 = Date.now();
    await pagina.setInputFiles('#apri-file', modello.percorso);
    const hf = await attendiHandleFile(visore);
    campionatore.ferma();
    Object.assign(esito, {
      handleFileMs: hf.chiamata - t1,
      ...misure(modello, hf, t1, campionatore, [['file chosen', t1], ['handleFile called', hf.chiamata, 'input → handleFile']]),
    });
    if (profilo) {
      await profilo.ferma();
      esito.profilo = await profilo.analizza(fasiDi(esito), nomiDi(campionatore));
    }
  } catch (e) {
    esito.errore = e.message;
  } finally {
    if (profilo) await profilo.ferma();
    await browser.chiudi();
    fs.rmSync(datiUtente, { recursive: true, force: true });
  }
  return esito;
}

// ---- the tables ------------------------------------------------------------------------------

const copie = (byte) => (kb) => (kb * 1024 / byte).toFixed(2);

// The ratio of two medians, as "1.23×".
const rapporto = (a, b) => (a.length && b.length ? `${(mediana(a) / mediana(b)).toFixed(2)}×` : 'n/a');

function stampa(risultati, modelli, contesto, profilati, motivoSenzaProfilo, riferimenti) {
  const out = [''];
  out.push('Delivery of a model file to the viewer\'s handleFile: shell (command line) vs Chromium (<input type=file>)');
  out.push(`  rounds: ${GIRI} of each program per size, alternating; cells: median (min–max) over the rounds`);
  for (const m of modelli) {
    const di = (p) => risultati.filter((r) => r.programma === p && r.mib === m.mib);
    const buoni = (p) => di(p).filter((r) => !r.errore);
    const g = buoni('guscio');
    const c = buoni('chromium');
    const lettore = riferimenti.filter((r) => r.mib === m.mib && r.lettore).map((r) => r.lettore);
    const per100 = (r) => r.consegnaMs / (m.byte / (100 * MIB)) / 1000;
    const righe = [
      [`${m.mib} MiB (${m.byte} bytes)`, 'shell (tarno-3d-viewer)', 'Chromium headless'],
      ['rounds ok / all', `${g.length}/${di('guscio').length}`, `${c.length}/${di('chromium').length}`],
      ['name, size and SHA-256 as sent', g.every((r) => r.giusto) ? 'yes' : 'NO', c.every((r) => r.giusto) ? 'yes' : 'NO'],
      ['bytes already in the page (read by the extension)', `${g.filter((r) => r.letti).length}/${g.length}`, ''],
      ['launch → handleFile called [ms]', cella(g.map((r) => r.handleFileMs), ms), ''],
      ['  launch → viewer page load [ms]', cella(g.map((r) => r.caricataMs), ms), ''],
      ['  launch → bytes asked for (bridge) [ms]', cella(g.map((r) => r.chiestoMs), ms), ''],
      ['  contenuto_file, bridge\'s "file ritirato" ms', cella(g.map((r) => r.contenutoMs), ms), ''],
      ['  bytes → new File → handleFile called [ms]', cella(g.map((r) => r.fileMs), ms), ''],
      ['setInputFiles → handleFile called [ms]', '', cella(c.map((r) => r.handleFileMs), ms)],
      ['file.arrayBuffer() in handleFile [ms]', cella(g.map((r) => r.letturaMs), ms), cella(c.map((r) => r.letturaMs), ms)],
      ['delivery: asked → ArrayBuffer in hand [ms]', cella(g.map((r) => r.consegnaMs), ms), cella(c.map((r) => r.consegnaMs), ms)],
      ['reference: read(2) into already-faulted memory [ms]', cella(riferimenti.filter((r) => r.mib === m.mib).map((r) => r.riusata), ms), ''],
      ['reference: read(2) into fresh memory [ms]', cella(riferimenti.filter((r) => r.mib === m.mib).map((r) => r.fresca), ms), ''],
      ...(lettore.length ? [
        [`reference: the extension's reader alone, new memory [ms]`, cella(lettore.map((r) => r.nuova), ms), ''],
        ['  its huge pages [MiB of the buffer]', cella(lettore.map((r) => r.pagine_grandi_kib), mibKb), ''],
        ['delivery ÷ the extension\'s reader alone', rapporto(g.map((r) => r.consegnaMs), lettore.map((r) => r.nuova)), ''],
      ] : []),
      ['delivery ÷ read into faulted memory (goal ≤ 2×)', rapporto(g.map((r) => r.consegnaMs), riferimenti.filter((r) => r.mib === m.mib).map((r) => r.riusata)),
        rapporto(c.map((r) => r.consegnaMs), riferimenti.filter((r) => r.mib === m.mib).map((r) => r.riusata))],
      ['  the same per 100 MiB [s]', cella(g.map(per100), (v) => v.toFixed(2)), cella(c.map(per100), (v) => v.toFixed(2))],
      ['SHA-256 (crypto.subtle), stand-in only [ms]', cella(g.map((r) => r.shaMs), ms), cella(c.map((r) => r.shaMs), ms)],
      ['tree VmRSS sum before the file [MiB]', cella(g.map((r) => r.memoria.base), mibKb), cella(c.map((r) => r.memoria.base), mibKb)],
      ['tree VmRSS sum, peak during delivery [MiB]', cella(g.map((r) => r.memoria.picco), mibKb), cella(c.map((r) => r.memoria.picco), mibKb)],
      ['  peak − before, in copies of the file', cella(g.map((r) => r.memoria.picco - r.memoria.base), copie(m.byte)),
        cella(c.map((r) => r.memoria.picco - r.memoria.base), copie(m.byte))],
      ['  the same with the SHA-256 and after [copies]', cella(g.map((r) => r.memoriaTutta.picco - r.memoriaTutta.base), copie(m.byte)),
        cella(c.map((r) => r.memoriaTutta.picco - r.memoriaTutta.base), copie(m.byte))],
    ];
    out.push('');
    out.push(...tabella(righe));
    // Does the stand-in's own check weigh more than the delivery it follows?
    for (const [p, giri] of [['shell', g], ['Chromium', c]]) {
      if (!giri.length) continue;
      const sha = mediana(giri.map((r) => r.shaMs));
      const consegna = mediana(giri.map((r) => r.consegnaMs));
      out.push(`  ${p}: the stand-in's SHA-256 takes ${Math.round(sha)} ms, ${Math.round((sha * 100) / consegna)} % of the delivery`
        + `${sha > consegna ? ' — it would dominate a time taken at the handleFile event, so it is kept apart' : ''}`);
    }
    for (const [p, giri] of [['shell', g], ['Chromium', c]]) {
      if (!giri.length) continue;
      const tipi = [...new Set(giri.flatMap((r) => r.memoria.tipi.map((t) => t.tipo)))].sort();
      const sotto = [[`  ${p}, per process kind, during delivery [MiB]`, 'before', 'at tree peak', 'max VmRSS', 'max − before [copies]', 'VmHWM of the run']];
      for (const t of tipi) {
        const valori = (campo) => giri.map((r) => r.memoria.tipi.find((x) => x.tipo === t)?.[campo]);
        const crescita = giri.map((r) => {
          const x = r.memoria.tipi.find((y) => y.tipo === t);
          return x ? x.maxRss - x.base : undefined;
        });
        const n = valori('quanti').filter((v) => v !== undefined);
        const quanti = Math.min(...n) === Math.max(...n) ? `${n[0]}` : cella(n, (v) => `${v}`);
        sotto.push([`    ${t} ×${quanti}`, cella(valori('base'), mibKb), cella(valori('inPicco'), mibKb),
          cella(valori('maxRss'), mibKb), cella(crescita, copie(m.byte)), cella(valori('hwm'), mibKb)]);
      }
      out.push('');
      out.push(...tabella(sotto));
      // The same kinds at the steps of the delivery (median VmRSS of the sample taken by then).
      const tappe = giri[0].tappe.map((x) => x.nome);
      const lungo = [[`  ${p}, VmRSS along the way [MiB]`, ...tappe]];
      for (const t of [...tipi, 'tree sum']) {
        lungo.push([`    ${t}`, ...tappe.map((_, i) => cella(giri.map((r) => (t === 'tree sum'
          ? r.tappe[i].somma : r.tappe[i].tipi[t])), mibKb))]);
      }
      out.push('');
      out.push(...tabella(lungo));
      // CPU time each kind used between consecutive steps: which process is busy in each phase.
      const fasi = giri[0].tappe.slice(1).map((x) => x.fase);
      const cpu = [[`  ${p}, CPU time used in each phase [ms]`, ...fasi]];
      const usato = (r, i, t) => {
        const val = (x) => (t === 'all' ? Object.values(x.cpu).reduce((a, b) => a + b, 0) : x.cpu[t] || 0);
        return val(r.tappe[i + 1]) - val(r.tappe[i]);
      };
      cpu.push(['    (time between the samples)', ...fasi.map((_, i) => cella(giri.map((r) => r.tappe[i + 1].tCampione - r.tappe[i].tCampione), ms))]);
      for (const t of [...tipi, 'all']) cpu.push([`    ${t}`, ...fasi.map((_, i) => cella(giri.map((r) => usato(r, i, t)), ms))]);
      out.push('');
      out.push(...tabella(cpu));
    }
  }
  for (const r of profilati) {
    out.push('');
    if (r.errore || !r.profilo) {
      out.push(`Profiled round, ${r.programma} ${r.mib} MiB: ${r.errore || 'no profile'}`);
      continue;
    }
    out.push(`Profiled round, ${r.programma === 'guscio' ? 'shell' : 'Chromium'} ${r.mib} MiB (perf record -a; delivery took `
      + `${r.consegnaMs} ms under the profiler; not in the tables above):`);
    out.push('  CPU time by phase, process / thread, with the user-space functions the samples were in');
    out.push(...righeProfilo(r.profilo, { cpu: os.cpus().length }));
    if (r.chiamate) {
      out.push('  System calls of the shell\'s UI process (all threads) that took 1 ms or more (perf trace), by phase:');
      out.push(...righeChiamate(r.chiamate));
    }
  }
  if (motivoSenzaProfilo) out.push('', `No profiled round: ${motivoSenzaProfilo}`);
  out.push('');
  out.push('What is measured:');
  out.push('  shell: launch = just before spawn; the page times are the page\'s own Date.now() (same machine');
  out.push('    clock): the bridge\'s log "file dal sistema operativo" (file_in_attesa answered, bytes asked for)');
  out.push('    and "file ritirato dal guscio" (its `ms`: the whole contenuto_file call; a file over 8 MiB');
  out.push('    comes as a File the engine reads from disk and, where the shell\'s extension runs in the');
  out.push('    page\'s process, with its bytes read there into the page\'s memory within this call), then');
  out.push('    the stand-in\'s handleFile entry. "bytes → new File → handleFile called" is the bridge');
  out.push('    building its File (with the record\'s name) and calling the viewer; file.arrayBuffer() then');
  out.push('    reads (answered by the bytes already read, when there are some).');
  out.push('  chromium: setInputFiles → the input\'s change event → the same handleFile.');
  out.push('  file.arrayBuffer() and SHA-256 are timed inside handleFile (performance.now()); the SHA-256 is the');
  out.push('    stand-in\'s check of the bytes, not part of any delivery figure above.');
  out.push('  delivery = from the moment the bytes are asked for (shell) or the file is chosen (chromium) until');
  out.push('    handleFile holds the ArrayBuffer: the bar is a few seconds per 100 MiB.');
  out.push('  reference reads: this script reads the same file with read(2) after each pair of rounds, once');
  out.push('    into a buffer whose pages are already faulted in (the goal\'s bar: delivery within 2× of it) and');
  out.push('    once into a new buffer (its page faults inside the read, as for a new ArrayBuffer). Before them,');
  out.push('    bench_consegna_lettore runs the extension\'s own reader (leggi_in_memoria_nuova: huge-page advice,');
  out.push('    one reader per CPU) into a new anonymous mapping of its own process: the delivery\'s floor on this');
  out.push('    machine, the engine and the hand-over aside. On a virtual machine the first touch of guest memory');
  out.push('    the host has not backed (or took back: free page reporting) costs far more than the guest\'s own');
  out.push('    fault, and that cost falls on whichever of these reads gets such memory.');
  out.push('  memory: every process of the tree, VmRSS sampled every 100 ms and VmHWM (the kernel\'s peak) from');
  out.push('    /proc/PID/status. "before" = the sample just before the bytes were asked for / the file was');
  out.push('    chosen; "during delivery" = from then until handleFile holds the ArrayBuffer (the stand-in\'s');
  out.push('    SHA-256 comes after and copies the buffer once more: shown apart); "at tree peak" = each');
  out.push('    kind\'s VmRSS in the sample where the tree\'s sum was largest; copies = growth / file size.');
  out.push('    VmHWM covers the whole run (start-up, SHA-256), so it is an upper bound.');
  out.push('  CPU: user + system time from /proc/PID/stat (10 ms ticks) at the same samples, per phase.');
  out.push('');
  out.push('Context:');
  for (const [k, v] of contesto) out.push(`  ${k.padEnd(12)} ${v}`);
  const guasti = risultati.filter((r) => r.errore);
  if (guasti.length) {
    out.push('');
    out.push('Rounds that did not complete (left out of the figures):');
    for (const r of guasti) {
      out.push(`  ${r.programma} ${r.mib} MiB #${r.numero}: ${r.errore}`);
      if (r.uscita) out.push(`    output: ${r.uscita.trim().split('\n').slice(-5).join('\n            ')}`);
    }
  }
  console.log(out.join('\n'));
}

// ---- main ------------------------------------------------------------------------------------

function riassuntoGiro(r) {
  if (r.errore) return r.errore;
  const m = r.memoria;
  return `handleFile ${r.handleFileMs} ms, delivery ${r.consegnaMs} ms, arrayBuffer ${r.letturaMs} ms, `
    + `SHA ${r.shaMs} ms, tree ${mibKb(m.base)} → ${mibKb(m.picco)} MiB${r.giusto ? '' : ', WRONG BYTES'}`;
}

async function principale() {
  const { cartella, visore, ferma } = await apriBanco({ script: 'consegna.mjs', log, cartella: 'consegna' });
  const contesto = [
    ...await contestoProgrammi(),
    ['network', rete()],
    ['files', `${os.tmpdir()} (random bytes, in the page cache: written just before)`],
    ['load before', carico()],
  ];
  const modelli = DIMENSIONI.map((mib) => {
    log(`writing a ${mib} MiB model`);
    return creaModello(cartella, mib);
  });
  const risultati = [];
  const profilati = [];
  const riferimenti = [];
  const motivoSenzaProfilo = opzioni['senza-profilo'] ? 'skipped (--senza-profilo)' : await disponibile();
  try {
    for (const m of modelli) {
      for (let i = 1; i <= GIRI; i++) {
        for (const [nome, giro] of [['shell', giroGuscio], ['chromium', giroChromium]]) {
          const r = await giro(visore, m, i);
          risultati.push(r);
          log(`${m.mib} MiB round ${i} ${nome}: ${riassuntoGiro(r)}`);
          await pausa(1000);
        }
        const lettore = await letturaDelLettore(m);
        const rif = { mib: m.mib, lettore, ...lettureDiRiferimento(m) };
        riferimenti.push(rif);
        log(`${m.mib} MiB round ${i} reference reads: faulted ${Math.round(rif.riusata)} ms, fresh ${Math.round(rif.fresca)} ms`
          + (lettore ? `, extension's reader ${Math.round(lettore.nuova)} ms (huge pages ${mibKb(lettore.pagine_grandi_kib)} MiB)` : ''));
      }
    }
    if (!motivoSenzaProfilo) {
      const m = modelli[0];
      for (const [nome, giro] of [['shell', giroGuscio], ['chromium', giroChromium]]) {
        const r = nome === 'shell'
          ? await giro(visore, m, 0, new Profilo(cartella), new TracciaChiamate(cartella))
          : await giro(visore, m, 0, new Profilo(cartella));
        profilati.push(r);
        log(`${m.mib} MiB profiled round ${nome}: ${riassuntoGiro(r)}`);
        await pausa(1000);
      }
    }
  } finally {
    await ferma();
  }
  contesto.push(['load after', carico()]);
  stampa(risultati, modelli, contesto, profilati, motivoSenzaProfilo, riferimenti);
}

await principale();
