// Helpers of the stand-in viewer's tests: certificates, a server on free ports, HTTPS requests
// that trust the test certificate, and STL models made on the fly.

import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const CARTELLA = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function cartellaTemporanea(prefisso = 'visore-prova-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefisso));
}

export function creaCertificati(dir) {
  execFileSync(path.join(CARTELLA, 'certificato.sh'), [dir], { stdio: ['ignore', 'ignore', 'inherit'] });
  return {
    cert: path.join(dir, 'visore.pem'),
    chiave: path.join(dir, 'visore.key'),
    altroCert: path.join(dir, 'altro.pem'),
    altraChiave: path.join(dir, 'altro.key'),
  };
}

async function portaLibera() {
  return new Promise((risolvi, rifiuta) => {
    const s = net.createServer();
    s.once('error', rifiuta);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => risolvi(port));
    });
  });
}

// Starts server.mjs on three free ports and waits for "pronto".
export async function avviaServer({ cert, chiave, ponte } = {}) {
  const porte = [await portaLibera(), await portaLibera(), await portaLibera()];
  const argomenti = [
    path.join(CARTELLA, 'server.mjs'),
    '--cert', cert, '--chiave', chiave,
    '--porta', String(porte[0]), '--porta-altra', String(porte[1]), '--porta-http', String(porte[2]),
  ];
  if (ponte) argomenti.push('--ponte', ponte);
  const proc = spawn(process.execPath, argomenti, { stdio: ['ignore', 'pipe', 'pipe'] });
  let uscita = '';
  let errori = '';
  proc.stderr.on('data', (d) => { errori += d; });
  await new Promise((risolvi, rifiuta) => {
    proc.stdout.on('data', (d) => {
      uscita += d;
      if (uscita.includes('pronto\n')) risolvi();
    });
    proc.once('exit', (codice) => rifiuta(new Error(`server uscito (${codice}): ${errori}`)));
  });
  const [p1, p2, ph] = porte;
  return {
    proc,
    porte,
    uscita: () => uscita,
    errori: () => errori,
    base: `https://localhost:${p1}`,
    altra: `https://localhost:${p2}`,
    semplice: `http://localhost:${ph}`,
    numerica: `https://127.0.0.1:${p1}`,
    async ferma() {
      if (proc.exitCode !== null) return proc.exitCode;
      const fine = new Promise((r) => proc.once('exit', (codice, segnale) => r(codice ?? segnale)));
      proc.kill('SIGTERM');
      return fine;
    },
  };
}

// One request; resolves { stato, intestazioni, corpo } or rejects on a network error.
export function richiesta(indirizzo, { metodo = 'GET', corpo, intestazioni = {}, ca, entroMs = 5000 } = {}) {
  const u = new URL(indirizzo);
  const modulo = u.protocol === 'https:' ? https : http;
  return new Promise((risolvi, rifiuta) => {
    const req = modulo.request(
      u,
      { method: metodo, headers: intestazioni, ca, agent: false, timeout: entroMs },
      (res) => {
        const parti = [];
        res.on('data', (p) => parti.push(p));
        res.on('end', () =>
          risolvi({ stato: res.statusCode, intestazioni: res.headers, corpo: Buffer.concat(parti).toString('utf8') }));
        res.on('error', rifiuta);
      },
    );
    req.on('timeout', () => req.destroy(Object.assign(new Error('tempo scaduto'), { code: 'TEMPO' })));
    req.on('error', rifiuta);
    req.end(corpo);
  });
}

export const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

// A closed torus as triangles (flat array of 9 numbers per triangle), Z-up, sizes in mm.
export function toro({ R = 30, r = 10, giri = 48, sezioni = 24 } = {}) {
  const punto = (i, j) => {
    const u = (2 * Math.PI * i) / giri;
    const v = (2 * Math.PI * j) / sezioni;
    return [(R + r * Math.cos(v)) * Math.cos(u), (R + r * Math.cos(v)) * Math.sin(u), r * Math.sin(v) + r];
  };
  const t = [];
  for (let i = 0; i < giri; i++) {
    for (let j = 0; j < sezioni; j++) {
      const a = punto(i, j), b = punto(i + 1, j), c = punto(i + 1, j + 1), d = punto(i, j + 1);
      t.push(...a, ...b, ...c, ...a, ...c, ...d);
    }
  }
  return t;
}

export function stlBinario(triangoli, intestazione = 'visore-prova') {
  const n = triangoli.length / 9;
  const buf = Buffer.alloc(84 + 50 * n);
  buf.write(intestazione.slice(0, 80), 0, 'latin1');
  buf.writeUInt32LE(n, 80);
  for (let i = 0; i < n; i++) {
    for (let k = 0; k < 9; k++) buf.writeFloatLE(triangoli[i * 9 + k], 84 + 50 * i + 12 + 4 * k);
  }
  return buf;
}

export function stlAscii(triangoli) {
  const righe = ['solid prova'];
  for (let i = 0; i < triangoli.length; i += 9) {
    righe.push('  facet normal 0 0 0', '    outer loop');
    for (let k = 0; k < 9; k += 3) {
      righe.push(`      vertex ${triangoli[i + k]} ${triangoli[i + k + 1]} ${triangoli[i + k + 2]}`);
    }
    righe.push('    endloop', '  endfacet');
  }
  righe.push('endsolid prova');
  return Buffer.from(righe.join('\n') + '\n', 'latin1');
}

// Waits until `f()` returns a truthy value (polling), else fails with `cosa`.
export async function aspetta(f, cosa, entroMs = 10000) {
  const fine = Date.now() + entroMs;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > fine) throw new Error(`non avvenuto entro ${entroMs} ms: ${cosa}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
