#!/usr/bin/env node
// Stand-in for the maker's hosted viewer and its server, for the demo and the end-to-end tests.
//
//   node server.mjs --cert visore.pem --chiave visore.key [--porta 8443] [--porta-altra 8444]
//                   [--porta-http 8080] [--ponte path/to/ponte.js] [--verboso]
//
// One site on three listeners bound to 127.0.0.1: HTTPS on --porta and --porta-altra, plain HTTP
// on --porta-http. Writes "pronto" on stdout once all of them listen; ends cleanly on SIGTERM.
// The control API under /__prova/ is described in README.md beside this file.

import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const CARTELLA_PAGINE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pagina');
const BASE = '/viewer-3d';
const MAX_CORPO = 1024 * 1024;
const MAX_EVENTI = 100000;

const MODI_SALUTE = new Set(['ok', 'giu', '503', 'appeso', 'nonjson']);

// What scarica/ serves until a test publishes something: a manifest of the running version, so
// that the shell's update check finds nothing new.
const SCARICA_PREDEFINITO = () => new Map([
  ['latest.json', Buffer.from(JSON.stringify({ version: '1.1.0', platforms: {} }))],
]);
const MAX_FILE_SCARICA = 64 * MAX_CORPO;

// Scenario keys with their defaults and validators. A page reads the scenario once, when served.
const SCENARIO_PREDEFINITO = Object.freeze({
  prezzo_dopo_ms: 1500,
  iframe: null,
  pronto_dopo_ms: 0,
  carica_ponte: false,
  banco_cache_mb: null,
  banco_cache_giri: 3,
  banco_cache_via: 'auto',
  interrotta_chiave: null,
  interrotta_blocca_ms: 2000,
  ritiro_blocca_ms: null,
  deposito_rifiutato: false,
  deposito_chiave: '',
  deposito_attesa_ms: 20000,
  passi_avanzamento: null,
  salva_diretto: false,
  visore_guasto: null,
});
const ms = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const VALIDA_SCENARIO = {
  prezzo_dopo_ms: (v) => v === null || ms(v),
  iframe: (v) => v === null || (typeof v === 'string' && URL.canParse(v)),
  pronto_dopo_ms: ms,
  carica_ponte: (v) => typeof v === 'boolean',
  banco_cache_mb: (v) => v === null || (typeof v === 'number' && v > 0 && v <= 1024),
  banco_cache_giri: (v) => Number.isInteger(v) && v >= 1 && v <= 50,
  banco_cache_via: (v) => v === 'auto' || v === 'idb',
  interrotta_chiave: (v) => v === null || (typeof v === 'string' && v.length > 0),
  interrotta_blocca_ms: (v) => ms(v) && v <= 30000,
  ritiro_blocca_ms: (v) => v === null || (ms(v) && v <= 30000),
  deposito_rifiutato: (v) => typeof v === 'boolean',
  deposito_chiave: (v) => typeof v === 'string' && v.length <= 256,
  deposito_attesa_ms: (v) => ms(v) && v <= 60000,
  passi_avanzamento: (v) => v === null || (Array.isArray(v) && v.length <= 50 && v.every((p) =>
    p && typeof p === 'object' && ms(p.dopo_ms) &&
    Object.keys(p).every((k) => ['dopo_ms', 'barra', 'occupato'].includes(k)) &&
    (p.barra === undefined || p.barra === null || (typeof p.barra === 'number' && Number.isFinite(p.barra))) &&
    (p.occupato === undefined || typeof p.occupato === 'boolean'))),
  salva_diretto: (v) => typeof v === 'boolean',
  visore_guasto: (v) => v === null || v === 'chiuso' || v === 'rinvio',
};

// Static files of the site: address → [file in pagina/, content type].
const STATICI = new Map([
  [`${BASE}/visore.js`, ['visore.js', 'text/javascript; charset=utf-8']],
  [`${BASE}/disegno.js`, ['disegno.js', 'text/javascript; charset=utf-8']],
  [`${BASE}/banco.js`, ['banco.js', 'text/javascript; charset=utf-8']],
  [`${BASE}/visore.css`, ['visore.css', 'text/css; charset=utf-8']],
  [`${BASE}/guida`, ['guida.html', 'text/html; charset=utf-8']],
  [`${BASE}/guida.js`, ['guida.js', 'text/javascript; charset=utf-8']],
  ['/__prova/sonda-comandi', ['sonda.html', 'text/html; charset=utf-8']],
  ['/__prova/sonda.js', ['sonda.js', 'text/javascript; charset=utf-8']],
  ['/__prova/ostili/comune.js', ['ostili/comune.js', 'text/javascript; charset=utf-8']],
]);

// Hostile pages for the end-to-end tests (pagina/ostili/<name>.js inside pagina/ostili/pagina.html),
// served at /__prova/ostile/<name> on every listener, so each can play the viewer's origin or another.
const OSTILI = new Set(['scarica', 'corpi', 'cima', 'insistente']);
for (const nome of OSTILI) {
  STATICI.set(`/__prova/ostili/${nome}.js`, [`ostili/${nome}.js`, 'text/javascript; charset=utf-8']);
}
const CORPO_ALLEGATO = '#!/bin/sh\necho preso\n';

function leggiOpzioni(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      cert: { type: 'string' },
      chiave: { type: 'string' },
      porta: { type: 'string', default: '8443' },
      'porta-altra': { type: 'string', default: '8444' },
      'porta-http': { type: 'string', default: '8080' },
      ponte: { type: 'string' },
      verboso: { type: 'boolean', default: false },
    },
    strict: true,
  });
  if (!values.cert || !values.chiave) throw new Error('servono --cert e --chiave');
  const porta = (nome) => {
    const n = Number(values[nome]);
    if (!Number.isInteger(n) || n < 1 || n > 65535) throw new Error(`--${nome} non valida: ${values[nome]}`);
    return n;
  };
  const porte = [porta('porta'), porta('porta-altra'), porta('porta-http')];
  if (new Set(porte).size !== 3) throw new Error('le tre porte devono essere diverse');
  return {
    cert: fs.readFileSync(values.cert),
    chiave: fs.readFileSync(values.chiave),
    porte,
    ponte: values.ponte ? path.resolve(values.ponte) : null,
    verboso: values.verboso,
  };
}

class Visore {
  constructor(opzioni) {
    this.opzioni = opzioni;
    this.eventi = [];
    this.scenario = { ...SCENARIO_PREDEFINITO };
    this.modoSalute = 'ok';
    this.scarica = SCARICA_PREDEFINITO(); // name under scarica/ → bytes
    this.scaricaGiu = false; // true: connections asking for scarica/ are dropped
    this.appese = new Set(); // health requests held open by the "appeso" mode
    const [https1, https2, http1] = opzioni.porte;
    this.origini = new Set();
    for (const host of ['localhost', '127.0.0.1']) {
      this.origini.add(`https://${host}:${https1}`);
      this.origini.add(`https://${host}:${https2}`);
      this.origini.add(`http://${host}:${http1}`);
    }
  }

  // ---- helpers -------------------------------------------------------------------------------

  rispondi(res, stato, corpo, tipo = 'text/plain; charset=utf-8', intestazioni = {}) {
    const dati = Buffer.isBuffer(corpo) ? corpo : Buffer.from(corpo ?? '', 'utf8');
    res.writeHead(stato, {
      'Content-Type': tipo,
      'Content-Length': dati.length,
      ...intestazioni,
    });
    res.end(dati);
  }

  json(res, stato, valore, intestazioni = {}) {
    this.rispondi(res, stato, JSON.stringify(valore), 'application/json; charset=utf-8', intestazioni);
  }

  leggiCorpo(req) {
    return new Promise((risolvi, rifiuta) => {
      const parti = [];
      let totale = 0;
      // An oversized body is read to its end (up to a bound) so the client gets its 413.
      req.on('data', (p) => {
        totale += p.length;
        if (totale > 64 * MAX_CORPO) req.destroy();
        else if (totale <= MAX_CORPO) parti.push(p);
      });
      req.on('end', () => {
        if (totale > MAX_CORPO) rifiuta(Object.assign(new Error('corpo troppo grande'), { stato: 413 }));
        else risolvi(Buffer.concat(parti).toString('utf8'));
      });
      req.on('error', rifiuta);
    });
  }

  leggiByte(req, massimo) {
    return new Promise((risolvi, rifiuta) => {
      const parti = [];
      let totale = 0;
      req.on('data', (p) => {
        totale += p.length;
        if (totale > massimo) req.destroy(Object.assign(new Error('corpo troppo grande'), { stato: 413 }));
        else parti.push(p);
      });
      req.on('end', () => risolvi(Buffer.concat(parti)));
      req.on('error', rifiuta);
    });
  }

  async leggiJson(req) {
    const testo = await this.leggiCorpo(req);
    try {
      return JSON.parse(testo);
    } catch {
      throw Object.assign(new Error('JSON non valido'), { stato: 400 });
    }
  }

  // ---- health ----------------------------------------------------------------------------------

  salute(req, res) {
    switch (this.modoSalute) {
      case 'ok':
        return this.json(res, 200, { status: 'ok' });
      case '503':
        return this.json(res, 503, { status: 'ok' });
      case 'nonjson':
        return this.rispondi(res, 200, 'ok');
      case 'giu':
        return req.socket.destroy();
      case 'appeso': {
        const voce = { req, res };
        this.appese.add(voce);
        res.on('close', () => this.appese.delete(voce));
        return undefined;
      }
      default:
        throw new Error(`modo di salute sconosciuto: ${this.modoSalute}`);
    }
  }

  cambiaSalute(modo) {
    this.modoSalute = modo;
    if (modo === 'appeso') return;
    const appese = [...this.appese];
    this.appese.clear();
    for (const { req, res } of appese) this.salute(req, res);
  }

  // ---- events --------------------------------------------------------------------------------

  registra(evento, req, porta, schema) {
    this.eventi.push({
      ...evento,
      ts: Date.now(),
      arrivo: `${schema}://${req.headers.host ?? `127.0.0.1:${porta}`}`,
      porta,
    });
    if (this.eventi.length > MAX_EVENTI) this.eventi.splice(0, this.eventi.length - MAX_EVENTI);
    if (this.opzioni.verboso) process.stderr.write(`evento ${JSON.stringify(this.eventi.at(-1))}\n`);
  }

  corsEvento(req) {
    const origine = req.headers.origin;
    if (!origine || !this.origini.has(origine)) return {};
    return {
      'Access-Control-Allow-Origin': origine,
      'Access-Control-Allow-Methods': 'POST',
      'Access-Control-Allow-Headers': 'content-type',
      'Access-Control-Max-Age': '600',
      Vary: 'Origin',
    };
  }

  // ---- pages ---------------------------------------------------------------------------------

  paginaVisore() {
    const modello = fs.readFileSync(path.join(CARTELLA_PAGINE, 'visore.html'), 'utf8');
    // JSON inside a non-executed script element: "<" escaped so no text can close the element.
    const scenario = JSON.stringify(this.scenario).replace(/</g, '\\u003c');
    const ponte = this.scenario.carica_ponte ? `<script src="${BASE}/ponte.js"></script>` : '';
    return modello.replace('{{SCENARIO}}', () => scenario).replace('{{PONTE}}', () => ponte);
  }

  // ---- dispatch ------------------------------------------------------------------------------

  async gestisci(req, res, porta, schema) {
    res.setHeader('Cache-Control', 'no-store');
    const url = new URL(req.url, 'http://x');
    const p = url.pathname;
    const metodo = req.method;
    if (this.opzioni.verboso) process.stderr.write(`${schema}:${porta} ${metodo} ${req.url}\n`);

    if (p === '/__prova/evento') {
      const cors = this.corsEvento(req);
      if (metodo === 'OPTIONS') return this.rispondi(res, 204, '', undefined, cors);
      if (metodo !== 'POST') return this.rispondi(res, 405, 'solo POST', undefined, { Allow: 'POST, OPTIONS' });
      const origine = req.headers.origin;
      if (origine && origine !== 'null' && !this.origini.has(origine)) {
        return this.rispondi(res, 403, 'origine non ammessa');
      }
      const evento = await this.leggiJson(req);
      if (!evento || typeof evento !== 'object' || Array.isArray(evento)) {
        return this.rispondi(res, 400, 'serve un oggetto JSON', undefined, cors);
      }
      this.registra(evento, req, porta, schema);
      return this.rispondi(res, 204, '', undefined, cors);
    }

    if (p === '/__prova/eventi') {
      if (metodo === 'GET') return this.json(res, 200, this.eventi);
      if (metodo === 'DELETE') {
        this.eventi = [];
        return this.rispondi(res, 204, '');
      }
      return this.rispondi(res, 405, 'GET o DELETE', undefined, { Allow: 'GET, DELETE' });
    }

    if (p === '/__prova/scenario') {
      if (metodo === 'GET') return this.json(res, 200, this.scenario);
      if (metodo !== 'POST') return this.rispondi(res, 405, 'GET o POST', undefined, { Allow: 'GET, POST' });
      const nuovo = await this.leggiJson(req);
      if (!nuovo || typeof nuovo !== 'object' || Array.isArray(nuovo)) {
        return this.rispondi(res, 400, 'serve un oggetto JSON');
      }
      for (const [chiave, valore] of Object.entries(nuovo)) {
        const valida = VALIDA_SCENARIO[chiave];
        if (!valida) return this.rispondi(res, 400, `chiave sconosciuta: ${chiave}`);
        if (!valida(valore)) return this.rispondi(res, 400, `valore non valido per ${chiave}`);
      }
      Object.assign(this.scenario, nuovo);
      return this.json(res, 200, this.scenario);
    }

    if (p === '/__prova/salute') {
      if (metodo === 'GET') return this.json(res, 200, { modo: this.modoSalute });
      if (metodo !== 'POST') return this.rispondi(res, 405, 'GET o POST', undefined, { Allow: 'GET, POST' });
      const modo = url.searchParams.get('modo');
      if (!MODI_SALUTE.has(modo)) return this.rispondi(res, 400, `modo sconosciuto: ${modo}`);
      this.cambiaSalute(modo);
      return this.json(res, 200, { modo });
    }

    if (p === '/__prova/scarica') {
      // PUT ?nome=N publishes the body as scarica/N; DELETE ?nome=N withdraws it; DELETE alone
      // withdraws everything; POST ?modo=giu|ok drops or serves the connections asking for it.
      const nome = url.searchParams.get('nome');
      if (nome !== null && !/^[A-Za-z0-9._-]{1,100}$/.test(nome)) return this.rispondi(res, 400, 'nome non valido');
      if (metodo === 'PUT' && nome) {
        this.scarica.set(nome, await this.leggiByte(req, MAX_FILE_SCARICA));
        return this.rispondi(res, 204, '');
      }
      if (metodo === 'DELETE') {
        if (nome) this.scarica.delete(nome);
        else this.scarica.clear();
        return this.rispondi(res, 204, '');
      }
      if (metodo === 'POST' && ['giu', 'ok'].includes(url.searchParams.get('modo'))) {
        this.scaricaGiu = url.searchParams.get('modo') === 'giu';
        return this.rispondi(res, 204, '');
      }
      return this.rispondi(res, 400, 'PUT ?nome=, DELETE [?nome=] o POST ?modo=giu|ok');
    }

    if (p === '/__prova/reset') {
      if (metodo !== 'POST') return this.rispondi(res, 405, 'solo POST', undefined, { Allow: 'POST' });
      this.scarica = SCARICA_PREDEFINITO();
      this.scaricaGiu = false;
      this.scenario = { ...SCENARIO_PREDEFINITO };
      this.eventi = [];
      this.cambiaSalute('ok');
      return this.rispondi(res, 204, '');
    }

    if (metodo !== 'GET' && metodo !== 'HEAD') {
      return this.rispondi(res, 405, 'metodo non ammesso', undefined, { Allow: 'GET, HEAD' });
    }

    if (p.startsWith('/__prova/ostile/') && OSTILI.has(p.slice('/__prova/ostile/'.length))) {
      const nome = p.slice('/__prova/ostile/'.length);
      const modello = fs.readFileSync(path.join(CARTELLA_PAGINE, 'ostili/pagina.html'), 'utf8');
      return this.rispondi(res, 200, modello.replaceAll('{{NOME}}', nome), 'text/html; charset=utf-8');
    }
    // An attachment under the name the caller chose (quotes and backslashes escaped).
    if (p === '/__prova/allegato') {
      const nome = (url.searchParams.get('nome') || 'allegato').replace(/[\\"]/g, '\\$&');
      const ascii = /^[\x20-\x7e]*$/.test(nome) ? nome : 'allegato';
      return this.rispondi(res, 200, CORPO_ALLEGATO, 'text/plain; charset=utf-8', {
        'Content-Disposition': `attachment; filename="${ascii}"`,
      });
    }
    // Bytes the engine would not display.
    if (p === '/__prova/binario') {
      return this.rispondi(res, 200, Buffer.from(CORPO_ALLEGATO), 'application/octet-stream');
    }

    if (p === `${BASE}/api/health`) return this.salute(req, res);
    if (p === `${BASE}/viewer`) {
      // The health check may pass while the viewer's own page fails to come.
      if (this.scenario.visore_guasto === 'chiuso') return req.socket.destroy();
      if (this.scenario.visore_guasto === 'rinvio') {
        return this.rispondi(res, 302, '', undefined, { Location: 'https://127.0.0.1:8444/__prova/altrove' });
      }
      return this.rispondi(res, 200, this.paginaVisore(), 'text/html; charset=utf-8');
    }
    if (p === BASE || p === `${BASE}/` || p === '/') {
      return this.rispondi(res, 302, '', undefined, { Location: `${BASE}/viewer` });
    }
    if (p === `${BASE}/ponte.js`) {
      if (!this.opzioni.ponte) return this.rispondi(res, 404, 'nessun --ponte');
      let testo;
      try {
        testo = fs.readFileSync(this.opzioni.ponte);
      } catch (e) {
        return this.rispondi(res, 404, `ponte non leggibile: ${e.code ?? e.message}`);
      }
      return this.rispondi(res, 200, testo, 'text/javascript; charset=utf-8');
    }
    // The update manifest and packages, as published through /__prova/scarica; each request is
    // recorded as an event {tipo: "scarica", nome}.
    if (p.startsWith(`${BASE}/scarica/`)) {
      const nome = p.slice(`${BASE}/scarica/`.length);
      this.registra({ tipo: 'scarica', nome }, req, porta, schema);
      if (this.scaricaGiu) return req.socket.destroy();
      const dati = this.scarica.get(nome);
      if (!dati) return this.rispondi(res, 404, 'non pubblicato');
      const tipo = nome.endsWith('.json') ? 'application/json' : 'application/gzip';
      return this.rispondi(res, 200, dati, tipo);
    }

    const statico = STATICI.get(p);
    if (statico) {
      const [file, tipo] = statico;
      return this.rispondi(res, 200, fs.readFileSync(path.join(CARTELLA_PAGINE, file)), tipo);
    }
    return this.rispondi(res, 404, 'non trovato');
  }

  gestore(porta, schema) {
    return (req, res) => {
      this.gestisci(req, res, porta, schema).catch((e) => {
        if (res.headersSent || res.destroyed) return;
        res.setHeader('Cache-Control', 'no-store');
        this.rispondi(res, e.stato ?? 500, e.message);
        if (!e.stato) process.stderr.write(`visore-prova: ${e.stack ?? e}\n`);
      });
    };
  }
}

async function avvia(opzioni) {
  const visore = new Visore(opzioni);
  const [porta1, porta2, portaHttp] = opzioni.porte;
  const tls = { cert: opzioni.cert, key: opzioni.chiave };
  const server = [
    https.createServer(tls, visore.gestore(porta1, 'https')),
    https.createServer(tls, visore.gestore(porta2, 'https')),
    http.createServer(visore.gestore(portaHttp, 'http')),
  ];
  const prese = new Set();
  for (const s of server) {
    s.on('connection', (presa) => {
      prese.add(presa);
      presa.on('close', () => prese.delete(presa));
    });
    // A TLS handshake refused by the client (an untrusted certificate) is not our error.
    s.on('tlsClientError', () => {});
  }
  await Promise.all(
    server.map(
      (s, i) =>
        new Promise((risolvi, rifiuta) => {
          s.once('error', rifiuta);
          s.listen(opzioni.porte[i], '127.0.0.1', () => {
            s.off('error', rifiuta);
            risolvi();
          });
        }),
    ),
  );

  let chiuso = false;
  const chiudi = () => {
    if (chiuso) return;
    chiuso = true;
    for (const s of server) s.close();
    for (const presa of prese) presa.destroy();
  };
  process.on('SIGTERM', chiudi);
  process.on('SIGINT', chiudi);

  process.stderr.write(
    `visore-prova: https://localhost:${porta1}${BASE}/viewer, https://localhost:${porta2}, ` +
      `http://localhost:${portaHttp}\n`,
  );
  process.stdout.write('pronto\n');
}

try {
  await avvia(leggiOpzioni(process.argv.slice(2)));
} catch (e) {
  process.stderr.write(`visore-prova: ${e.message}\n`);
  process.exit(1);
}
