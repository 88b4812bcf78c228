// Shared harness of the page-script tests: a loopback HTTP server for the bridge, the stand-in
// viewer and the startup page; the engine, Debian's Chromium driven by playwright-core or (with
// TARNO_MOTORE=webkit) WebKitGTK through WebKitWebDriver (webkit.mjs); a scripted fake of the
// shell's command-invocation function.
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { randomUUID } from 'node:crypto';
import { avviaWebKit } from './webkit.mjs';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const RADICE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const FIXTURE = path.join(RADICE, 'tests/pagine/fixture');
const AVVIO = path.join(RADICE, 'web/avvio');

export const MOTORE = process.env.TARNO_MOTORE === 'webkit' ? 'webkit' : 'chromium';

export const MARCATORE = "window.__TARNO_GUSCIO__ = Object.freeze({ versione: '1.1.0' });\n";
// The bridge as the build joins it from web/bridge/ (build first: script/compila.sh).
export const PERCORSO_PONTE = path.join(RADICE, 'build/prova/web/ponte.js');
export const PONTE = readFileSync(PERCORSO_PONTE, 'utf8');
// What the shell injects before every document of its window.
export const SCRIPT_AVVIO = MARCATORE + PONTE;

export const FILE_AVVIO = ['index.html', 'avvio.css', 'avvio.js', 'segno.svg'];

// The startup page's content-security policy, with the hash source of its script.
export function cspAvvio() {
  const js = readFileSync(path.join(AVVIO, 'avvio.js'));
  const hash = createHash('sha256').update(js).digest('base64');
  return (
    "default-src 'self'; script-src 'self' 'sha256-" + hash + "'; style-src 'self' 'unsafe-inline'; " +
    "img-src 'self' data:; connect-src ipc://localhost"
  );
}

const TIPI = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml'
};

// A route pattern of the tests ('**/api/health', '**/coda/*') as a regular expression.
function modelloRotta(glob) {
  const re = glob.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*\*|\*/g, (m) => (m === '**' ? '.*' : '[^/]*'));
  return new RegExp('^' + re + '$');
}

function cookie(req, nome) {
  for (const parte of (req.headers.cookie || '').split(';')) {
    const [k, ...v] = parte.trim().split('=');
    if (k === nome) return v.join('=');
  }
  return null;
}

// Where the engine's driver has no init scripts and no request interception (WebKitWebDriver),
// the server does both for each page that carries its id in the cookie `__pagina`: its routes
// answer its requests, and its init scripts open every HTML document it is served, as scripts
// of the page's own origin (so a page's policy of 'self' lets them run, as init scripts do).
function gestioneGanci() {
  const pagine = new Map();
  return {
    nuovaPagina() {
      const voce = { id: randomUUID(), script: [], rotte: [], richieste: [] };
      pagine.set(voce.id, voce);
      return voce;
    },
    chiudiPagina(id) {
      pagine.delete(id);
    },
    // True when the request was taken by a route of the page (answered or left hanging).
    instrada(req, res) {
      const voce = pagine.get(cookie(req, '__pagina'));
      if (!voce) return { voce: null, preso: false };
      const url = `http://${req.headers.host}${req.url}`;
      for (const fn of voce.richieste) fn({ url: () => url });
      for (const { modello, gestore } of [...voce.rotte].reverse()) {
        if (!modelloRotta(modello).test(url)) continue;
        // The route sees the whole request, its body too (null when it has none), as a driver's
        // interception shows it.
        const pezzi = [];
        req.on('data', (pezzo) => pezzi.push(pezzo));
        req.on('end', () => {
          const corpo = pezzi.length ? Buffer.concat(pezzi) : null;
          gestore({
            request: () => ({ url: () => url, headers: () => ({ ...req.headers }), postDataBuffer: () => corpo }),
            fulfill: async ({ status = 200, contentType, body = '', headers = {} }) => {
              res.writeHead(status, { ...headers, ...(contentType ? { 'Content-Type': contentType } : {}) });
              res.end(body);
            },
            abort: async () => res.destroy()
          });
        });
        return { voce, preso: true };
      }
      return { voce, preso: false };
    },
    script(voce, n) {
      return voce?.script[n] ?? null;
    }
  };
}

// Serves /ponte.js, the fixtures (/visore.html, /cornice.html) and the startup page under
// /avvio/ (index.html with its policy), and at the root of the host tarno.localhost as the shell
// serves it. Everything else is 404.
export function avviaServer() {
  const ganci = gestioneGanci();
  const server = http.createServer((req, res) => {
    // A new connection for every request: an engine retries a request whose reused connection
    // dropped, and an aborted route must fail once, as a network failure does.
    res.setHeader('Connection', 'close');
    const { voce, preso } = ganci.instrada(req, res);
    if (preso) return;
    let percorso = new URL(req.url, 'http://x').pathname;
    const iniezione = /^\/__iniezione\/(\d+)\.js$/.exec(percorso);
    if ((req.headers.host || '').split(':')[0] === 'tarno.localhost') percorso = '/avvio' + percorso;
    let file = null;
    const intestazioni = {};
    if (iniezione) {
      const testo = ganci.script(voce, Number(iniezione[1]));
      res.writeHead(testo === null ? 404 : 200, { 'Content-Type': 'text/javascript; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(testo ?? '');
      return;
    }
    if (percorso === '/__vuota' || percorso === '/avvio/__vuota') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>vuota</title>');
      return;
    }
    if (percorso === '/ponte.js') file = PERCORSO_PONTE;
    else if (percorso.startsWith('/avvio/') && FILE_AVVIO.includes(percorso.slice(7))) {
      file = path.join(AVVIO, percorso.slice(7));
      if (percorso === '/avvio/index.html') intestazioni['Content-Security-Policy'] = cspAvvio();
    } else if (/^\/[a-z]+\.html$/.test(percorso)) file = path.join(FIXTURE, percorso.slice(1));
    let corpo;
    try {
      corpo = file && readFileSync(file);
    } catch {
      corpo = null;
    }
    if (!corpo) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('assente');
      return;
    }
    intestazioni['Content-Type'] = TIPI[path.extname(file)];
    intestazioni['Cache-Control'] = 'no-store';
    if (voce?.script.length && path.extname(file) === '.html') {
      const tag = voce.script.map((_, i) => `<script src="/__iniezione/${i}.js"></script>`).join('');
      const testo = corpo.toString('utf8');
      const dopo = /^<!doctype html>\s*/i.exec(testo)?.[0].length ?? 0;
      corpo = Buffer.from(testo.slice(0, dopo) + tag + testo.slice(dopo));
    }
    res.writeHead(200, intestazioni);
    res.end(corpo);
  });
  return new Promise((risolvi) => {
    server.listen(0, '127.0.0.1', () => {
      const porta = server.address().port;
      risolvi({
        origine: `http://127.0.0.1:${porta}`,
        porta,
        ganci,
        chiudi: () =>
          new Promise((r) => {
            server.close(r);
            server.closeAllConnections();
          })
      });
    });
  });
}

export function avviaBrowser(server) {
  if (MOTORE === 'webkit') return avviaWebKit(server);
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync'
    ]
  });
}

// In the page: window.__TARNO_IPC__ recording every call in __ipc.chiamate. Each command answers
// from its queue __ipc.risposte[cmd] ({ valore }, { errore: text }, { byte: [...] } for an
// ArrayBuffer, { file: [...], nome } for a File as the engine gives one from disk, with `letti:
// [...]` also its bytes already read, which its own arrayBuffer() answers once, as the shell's
// invocation function does (kept in __ipc.letti to tell them apart); `sempre: true`
// keeps the entry); with an empty queue the call stays pending in
// __ipc.sospese until the test settles it.
function falsoIpc(risposte) {
  const ipc = { chiamate: [], risposte, sospese: [] };
  const copia = (x) => {
    if (x instanceof ArrayBuffer) return { byte: Array.from(new Uint8Array(x)) };
    if (ArrayBuffer.isView(x)) return { byte: Array.from(new Uint8Array(x.buffer, x.byteOffset, x.byteLength)) };
    return x === undefined ? null : JSON.parse(JSON.stringify(x));
  };
  const rispondi = (r) => {
    if ('errore' in r) return Promise.reject(r.errore);
    if ('byte' in r) return Promise.resolve(new Uint8Array(r.byte).buffer);
    if ('file' in r) {
      const file = new File([new Uint8Array(r.file)], r.nome, { type: 'model/step', lastModified: 0 });
      if (r.letti) {
        let letti = ipc.letti = new Uint8Array(r.letti).buffer;
        const motore = Blob.prototype.arrayBuffer;
        Object.defineProperty(file, 'arrayBuffer', {
          value() {
            if (this !== file || !letti) return motore.call(this);
            const b = letti;
            letti = null;
            return Promise.resolve(b);
          },
          writable: true, configurable: true,
        });
      }
      return Promise.resolve(file);
    }
    return Promise.resolve(r.valore);
  };
  window.__ipc = ipc;
  window.__TARNO_IPC__ = {
    invoca(cmd, args, opzioni) {
      // The progress watcher reports on its own every 500 ms: unless a test scripts its answers,
      // its reports are answered at once and not recorded, so other tests' counts stay theirs.
      if (cmd === 'avanzamento' && !ipc.risposte[cmd]) return Promise.resolve(null);
      ipc.chiamate.push({ cmd, args: copia(args), opzioni: copia(opzioni), quanti: arguments.length });
      const coda = ipc.risposte[cmd] || [];
      if (coda.length) return rispondi(coda[0].sempre ? coda[0] : coda.shift());
      return new Promise((risolvi, rifiuta) => ipc.sospese.push({ cmd, risolvi, rifiuta }));
    }
  };
}

// The shell's own invocation function as the build joins it, the page protocol's values it begins
// with (read here from the same build), and the secret the tests put in it where the shell puts
// the run's.
export const PERCORSO_INVOCA = path.join(RADICE, 'build/prova/piattaforma/gtk/invoca.js');
const PERCORSO_PROTOCOLLO = path.join(RADICE, 'build/prova/protocollo/protocollo.js');
export const SEGRETO_PROVA = 'segreto-delle-prove';

export function protocollo() {
  return new Function(readFileSync(PERCORSO_PROTOCOLLO, 'utf8') + '\nreturn PROTOCOLLO;')();
}

// In the page, before the shell's invocation function, what the shell and its extension give
// the top document, so that the real function runs on them:
// - the extension's global with its three functions, as estensione.cpp makes them: attendi(id,
//   risolvi, rifiuta) claims a read (answered at once when it already arrived, later when it
//   arrives; false for an id already claimed), deposita(byte) holds bytes and names them (in
//   window.__guscio.depositi), lascia(id) drops a deposit;
// - the command scheme: requests to the scheme's base go to this page's server under
//   /__comandi/<command>, where a test's route answers them as the shell's channel does;
// - the file chooser the shell answers: the file input of a hand-over gets the File the test
//   put under the hand-over's id, or is cancelled when there is none.
// The test drives them through window.__guscio: leggi(id, bytes) ends the extension's read of
// `id` (null: a failed read) and keeps the ArrayBuffer in letti; consegna(id, bytes, nome) puts
// the File the shell will hand over under `id`.
function sostitutiGuscio(P) {
  const guscio = { letti: new Map(), arrivi: new Map(), attese: new Map(), depositi: new Map(), file: new Map() };
  guscio.leggi = (id, byte) => {
    const buffer = byte ? new Uint8Array(byte).buffer : null;
    if (buffer) guscio.letti.set(id, buffer);
    const attesa = guscio.attese.get(id);
    if (!attesa) return void guscio.arrivi.set(id, buffer);
    guscio.attese.delete(id);
    if (buffer) attesa.risolvi(buffer); else attesa.rifiuta(P.ERRORE_NON_LEGGIBILE);
  };
  guscio.consegna = (id, byte, nome) => {
    guscio.file.set(id, new File([new Uint8Array(byte)], nome, { type: 'application/octet-stream' }));
  };
  window.__guscio = guscio;

  const disco = {
    [P.DISCO_ATTENDI](id, risolvi, rifiuta) {
      if (typeof risolvi !== 'function' || typeof rifiuta !== 'function') return false;
      if (guscio.arrivi.has(id)) {
        const buffer = guscio.arrivi.get(id);
        guscio.arrivi.delete(id);
        if (buffer) risolvi(buffer); else rifiuta(P.ERRORE_NON_LEGGIBILE);
        return true;
      }
      if (guscio.attese.has(id)) return false;
      guscio.attese.set(id, { risolvi, rifiuta });
      return true;
    },
    [P.DISCO_DEPOSITA](byte) {
      if (!(byte instanceof ArrayBuffer || ArrayBuffer.isView(byte))) return null;
      const id = crypto.randomUUID().replaceAll('-', '');
      guscio.depositi.set(id, byte);
      return id;
    },
    [P.DISCO_LASCIA](id) {
      guscio.depositi.delete(String(id));
    }
  };
  Object.defineProperty(window, P.GLOBALE_DISCO, { value: disco, configurable: true });

  const fetchVero = window.fetch;
  window.fetch = function (risorsa, opzioni) {
    if (typeof risorsa === 'string' && risorsa.startsWith(P.BASE_COMANDI)) {
      risorsa = '/__comandi/' + risorsa.slice(P.BASE_COMANDI.length);
    }
    return fetchVero.call(this, risorsa, opzioni);
  };

  const clickVero = HTMLInputElement.prototype.click;
  HTMLInputElement.prototype.click = function () {
    if (this.type !== 'file' || !this.accept.startsWith(P.PREFISSO_TIPO_CONSEGNA)) return clickVero.call(this);
    const id = this.accept.slice(P.PREFISSO_TIPO_CONSEGNA.length);
    const file = guscio.file.get(id);
    guscio.file.delete(id);
    // Later than the click, as the chooser's answer comes.
    Promise.resolve().then(() => {
      if (!file) return void this.dispatchEvent(new Event('cancel'));
      const dt = new DataTransfer();
      dt.items.add(file);
      this.files = dt.files;
      this.dispatchEvent(new Event('change'));
    });
  };
}

// The init scripts that give a page the shell's own invocation function (with SEGRETO_PROVA) over
// the stand-ins above; for nuovaPagina's `prima`, with `guscio` and `ipc` false.
export function invocazioneVera() {
  const P = protocollo();
  const testo = readFileSync(PERCORSO_INVOCA, 'utf8').replaceAll(P.SEGRETO_INVOCAZIONE, SEGRETO_PROVA);
  return [{ content: `(${sostitutiGuscio.toString()})(${JSON.stringify(P)});` }, { content: testo }];
}

// A page in a new context. Options: `guscio` (inject the shell's marker and bridge), `ipc`
// (install the fake, with `risposte`), `locale`, `orologio` (fake timers, paused), `prima`
// (init scripts that run before everything else).
export async function nuovaPagina(browser, opzioni = {}) {
  const { guscio = true, ipc = true, risposte = {}, locale = 'it-IT', orologio = false, prima = [] } = opzioni;
  const contesto = await browser.newContext({ locale });
  const pagina = await contesto.newPage();
  if (orologio) {
    await pagina.clock.install({ time: 1_700_000_000_000 });
    await pagina.clock.pauseAt(1_700_000_001_000);
  }
  for (const s of prima) await pagina.addInitScript(s);
  if (ipc) await pagina.addInitScript(falsoIpc, risposte);
  if (guscio) await pagina.addInitScript({ content: SCRIPT_AVVIO });
  return pagina;
}

export async function chiudi(pagina) {
  await pagina.context().close();
}

export function chiamate(pagina, cmd) {
  return pagina.evaluate((c) => window.__ipc.chiamate.filter((x) => x.cmd === c), cmd);
}

// Settles the oldest pending call of `cmd` with a value, or rejects it with a text.
export async function risolvi(pagina, cmd, valore) {
  await attendi(pagina, (c) => window.__ipc.sospese.some((s) => s.cmd === c), cmd);
  await pagina.evaluate(
    ([c, v]) => {
      const i = window.__ipc.sospese.findIndex((s) => s.cmd === c);
      window.__ipc.sospese.splice(i, 1)[0].risolvi(v);
    },
    [cmd, valore]
  );
}

export async function rifiuta(pagina, cmd, testo) {
  await attendi(pagina, (c) => window.__ipc.sospese.some((s) => s.cmd === c), cmd);
  await pagina.evaluate(
    ([c, t]) => {
      const i = window.__ipc.sospese.findIndex((s) => s.cmd === c);
      window.__ipc.sospese.splice(i, 1)[0].rifiuta(t);
    },
    [cmd, testo]
  );
}

// Waits (in real time, whatever the page's clock) until `fn(arg)` is true in the page.
export async function attendi(pagina, fn, arg, ms = 10000) {
  const fine = Date.now() + ms;
  for (;;) {
    if (await pagina.evaluate(fn, arg)) return;
    if (Date.now() > fine) throw new Error('condizione mai vera: ' + fn.toString());
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Waits (in real time) until the test-side condition `fn()` holds.
export async function finche(fn, ms = 10000) {
  const fine = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > fine) throw new Error('condizione mai vera: ' + fn.toString());
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Lets pending promise steps and network answers of the page settle, in real time.
export function pausa(ms = 150) {
  return new Promise((r) => setTimeout(r, ms));
}

// Routes the page's health endpoint. `modo` is one of: 'ok', 'giu' (network failure),
// 'sospesa' (never answers until `libera`), 'stato' (200 with another status), 'nonjson',
// '503'. Returns the counter of requests and the hung routes.
export async function salute(pagina, modo) {
  const stato = { modo, richieste: 0, sospese: [] };
  await pagina.route('**/api/health', (route) => {
    stato.richieste++;
    switch (stato.modo) {
      case 'ok':
        return route.fulfill({ status: 200, contentType: 'application/json', body: '{"status":"ok"}' });
      case 'stato':
        return route.fulfill({ status: 200, contentType: 'application/json', body: '{"status":"degradato"}' });
      case 'nonjson':
        return route.fulfill({ status: 200, contentType: 'text/html', body: '<p>ok</p>' });
      case '503':
        return route.fulfill({ status: 503, contentType: 'application/json', body: '{"status":"ok"}' });
      case 'sospesa':
        stato.sospese.push(route);
        return undefined;
      default:
        return route.abort('failed');
    }
  });
  stato.libera = async (modo) => {
    stato.modo = modo;
    for (const r of stato.sospese.splice(0)) {
      await r.fulfill({ status: 200, contentType: 'application/json', body: '{"status":"ok"}' }).catch(() => {});
    }
  };
  return stato;
}

// The stand-in viewer's record of what reached it.
export function visore(pagina) {
  return pagina.evaluate(() => window.__visore);
}

// Until the bridge in the shell is ready (it logs "guscio desktop" then).
export function prontoNelGuscio(pagina) {
  return attendi(pagina, () => (window.__visore?.log || []).some((r) => r.cosa === 'guscio desktop'));
}

// Starts the suite's browser and page server before its tests (then runs `poi` with them, if
// given) and closes them after; their handles are on the returned object once the tests run.
export function ambientePagine(poi) {
  const ambiente = { browser: null, server: null };
  before(async () => {
    ambiente.server = await avviaServer();
    ambiente.browser = await avviaBrowser(ambiente.server);
    if (poi) await poi(ambiente);
  });
  after(async () => {
    await ambiente.browser?.close();
    await ambiente.server?.chiudi();
  });
  return ambiente;
}
