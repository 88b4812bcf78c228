// WebKitGTK for the page-script tests: the engine the Linux shell runs these scripts in, driven
// through Debian's WebKitWebDriver and its MiniBrowser, behind the part of the browser API of
// playwright-core that the tests use (newContext, newPage and the page's evaluate, goto, route,
// click, keyboard, clock, frame, ...).
//
// Classic WebDriver has no init scripts, no request interception and no clock. The tests' own
// page server (comune.mjs) stands in for the first two: each page gets a cookie with its id, and
// the server puts that page's init scripts at the head of every document it serves it and answers
// its routes. The clock is orologio.js, injected as the first init script.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const CARTELLA = path.dirname(fileURLToPath(import.meta.url));
const MINIBROWSER = path.join(CARTELLA, 'minibrowser.sh');
const OROLOGIO = readFileSync(path.join(CARTELLA, 'orologio.js'), 'utf8');
const ELEMENTO = 'element-6066-11e4-a52e-4f735466cecf';
// Values JSON cannot carry, as the page sends them.
const SPECIALI = { __tarno_indefinito__: undefined, __tarno_meno_zero__: -0, __tarno_nan__: NaN,
  __tarno_infinito__: Infinity, __tarno_meno_infinito__: -Infinity };

const TASTI = {
  Control: '\uE009',
  Shift: '\uE008',
  Alt: '\uE00A',
  Meta: '\uE03D',
  Escape: '\uE00C',
  Enter: '\uE007',
  Tab: '\uE004',
  F5: '\uE035',
  F6: '\uE036',
  F11: '\uE03B'
};

function portaLibera() {
  return new Promise((risolvi, rifiuta) => {
    const s = net.createServer();
    s.on('error', rifiuta);
    s.listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => risolvi(p));
    });
  });
}

const attesa = (ms) => new Promise((r) => setTimeout(r, ms));

// Undefined, -0, NaN and the infinities survive the trip (JSON would drop or change them).
function ripristina(x) {
  if (typeof x === 'string' && Object.prototype.hasOwnProperty.call(SPECIALI, x)) return SPECIALI[x];
  if (Array.isArray(x)) return x.map(ripristina);
  if (x && typeof x === 'object') {
    for (const k of Object.keys(x)) x[k] = ripristina(x[k]);
  }
  return x;
}

function testoScript(fn, arg, conArg) {
  if (typeof fn !== 'function') return String(fn.content ?? fn);
  return `(${fn.toString()})(${conArg ? JSON.stringify(arg) : ''});`;
}

class Sessione {
  constructor(base, id) {
    this.base = base;
    this.id = id;
    this.coda = Promise.resolve();
  }

  // One command at a time, in the order the test asked for them.
  comando(metodo, percorso, corpo) {
    const passo = this.coda.then(async () => {
      const r = await fetch(`${this.base}/session/${this.id}${percorso}`, {
        method: metodo,
        headers: { 'content-type': 'application/json' },
        body: corpo === undefined ? undefined : JSON.stringify(corpo),
        signal: AbortSignal.timeout(120_000)
      });
      const j = await r.json();
      if (!r.ok) throw new Error(`WebDriver ${metodo} ${percorso}: ${j.value?.error}: ${j.value?.message}`);
      return j.value;
    });
    this.coda = passo.then(
      () => {},
      () => {}
    );
    return passo;
  }

  async valuta(fn, arg) {
    const script = `
      const fine = arguments[arguments.length - 1];
      const sostituto = (k, x) =>
        x === undefined ? '__tarno_indefinito__'
        : Object.is(x, -0) ? '__tarno_meno_zero__'
        : Number.isNaN(x) ? '__tarno_nan__'
        : x === Infinity ? '__tarno_infinito__'
        : x === -Infinity ? '__tarno_meno_infinito__'
        : x;
      Promise.resolve()
        .then(() => (${fn.toString()})(arguments[0]))
        .then(
          (v) => fine({ v: JSON.stringify(v, sostituto) }),
          (e) => fine({ e: String((e && e.message) || e) })
        );`;
    const r = await this.comando('POST', '/execute/async', { script, args: [arg === undefined ? null : arg] });
    if (r && 'e' in r) throw new Error(r.e);
    return ripristina(JSON.parse(r.v, (k, x) => x));
  }
}

class Cornice {
  constructor(pagina, url) {
    this.pagina = pagina;
    this.url = url;
  }

  async evaluate(fn, arg) {
    const s = this.pagina.sessione;
    const cornici = await s.comando('POST', '/elements', { using: 'css selector', value: 'iframe' });
    for (const c of cornici) {
      await s.comando('POST', '/frame', { id: c });
      try {
        const href = await s.valuta(() => location.href);
        if (this.url.test(href)) return await s.valuta(fn, arg);
      } finally {
        await s.comando('POST', '/frame/parent', {});
      }
    }
    throw new Error('nessuna cornice a ' + this.url);
  }

  async waitForLoadState() {
    const fine = Date.now() + 10000;
    for (;;) {
      try {
        if (await this.evaluate(() => document.readyState === 'complete')) return;
      } catch (e) {
        if (Date.now() > fine) throw e;
      }
      await attesa(50);
    }
  }
}

class Pagina {
  constructor(contesto, sessione) {
    this.contesto = contesto;
    this.sessione = sessione;
    this.server = contesto.server;
    this.voce = this.server.ganci.nuovaPagina();
    this.oraFinta = null;
    this.keyboard = { press: (tasti) => this.premi(tasti) };
    this.mouse = { click: (x, y) => this.puntatore({ type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y) }, 0) };
    this.clock = {
      install: async ({ time }) => {
        this.oraFinta = time;
      },
      pauseAt: async (t) => {
        this.voce.script.unshift(`const ADESSO = ${Number(t)};\n${OROLOGIO}`);
      },
      runFor: (ms) => this.evaluate((n) => window.__orologio.avanza(n), ms)
    };
  }

  // The page's id travels as a cookie to every host the tests serve (the page server and the
  // startup page's asset host), set once on a blank page of each.
  async prepara() {
    for (const host of ['127.0.0.1', 'tarno.localhost']) {
      await this.sessione.comando('POST', '/url', { url: `http://${host}:${this.server.porta}/__vuota` });
      await this.sessione.comando('POST', '/cookie', { cookie: { name: '__pagina', value: this.voce.id, path: '/' } });
    }
  }

  async addInitScript(fn, arg) {
    this.voce.script.push(testoScript(fn, arg, arguments.length > 1));
  }

  // Routes answer the page's requests to the page server, the only host its documents reach.
  async route(modello, gestore) {
    this.voce.rotte.push({ modello, gestore });
  }

  // The page's requests as the page made them: the asset host without the server's port, and
  // neither the init scripts nor the browser's own request for the tab icon.
  on(evento, fn) {
    if (evento !== 'request') return;
    this.voce.richieste.push((r) => {
      const u = new URL(r.url());
      if (u.pathname.startsWith('/__iniezione/') || u.pathname === '/favicon.ico') return;
      if (u.hostname === 'tarno.localhost') u.port = '';
      fn({ url: () => u.href });
    });
  }

  context() {
    return {
      // Every request of the page reaches the page server or fails: nothing else to block.
      route: async () => {},
      close: () => this.contesto.close()
    };
  }

  async goto(url) {
    const u = new URL(url);
    if (u.hostname === 'tarno.localhost' && !u.port) u.port = String(this.server.porta);
    await this.sessione.comando('POST', '/url', { url: u.href });
  }

  evaluate(fn, arg) {
    return this.sessione.valuta(fn, arg);
  }

  async elemento(selettore) {
    const fine = Date.now() + 10000;
    for (;;) {
      try {
        return await this.sessione.comando('POST', '/element', { using: 'css selector', value: selettore });
      } catch (e) {
        if (Date.now() > fine) throw e;
      }
      await attesa(50);
    }
  }

  async click(selettore, opzioni = {}) {
    const el = await this.elemento(selettore);
    if (opzioni.button === 'right') {
      await this.puntatore({ type: 'pointerMove', origin: el, x: 0, y: 0 }, 2);
      return;
    }
    if (opzioni.force) {
      await this.evaluate((s) => document.querySelector(s).click(), selettore);
      return;
    }
    await this.sessione.comando('POST', `/element/${el[ELEMENTO]}/click`, {});
  }

  // The page's visible area at that size: the window is sized, then corrected by what its frame
  // and toolbar take.
  async setViewportSize({ width, height }) {
    for (let i = 0; i < 3; i++) {
      const [w, h] = await this.evaluate(() => [window.innerWidth, window.innerHeight]);
      if (w === width && h === height) return;
      const r = await this.sessione.comando('GET', '/window/rect');
      await this.sessione.comando('POST', '/window/rect', { width: r.width + width - w, height: r.height + height - h });
    }
  }

  async puntatore(movimento, tasto) {
    await this.sessione.comando('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [movimento, { type: 'pointerDown', button: tasto }, { type: 'pointerUp', button: tasto }]
        }
      ]
    });
    await this.sessione.comando('DELETE', '/actions');
  }

  async premi(combinazione) {
    const parti = combinazione.split('+');
    const codici = parti.map((p) => TASTI[p] ?? p);
    const azioni = [
      ...codici.map((value) => ({ type: 'keyDown', value })),
      ...codici.reverse().map((value) => ({ type: 'keyUp', value }))
    ];
    await this.sessione.comando('POST', '/actions', { actions: [{ type: 'key', id: 'tastiera', actions: azioni }] });
    await this.sessione.comando('DELETE', '/actions');
  }

  async textContent(selettore) {
    await this.elemento(selettore);
    return this.evaluate((s) => document.querySelector(s).textContent, selettore);
  }

  locator(selettore) {
    return { count: () => this.evaluate((s) => document.querySelectorAll(s).length, selettore) };
  }

  frame({ url }) {
    return new Cornice(this, url);
  }

  async addScriptTag({ url, content }) {
    await this.evaluate(
      ([u, c]) =>
        new Promise((ok, ko) => {
          const s = document.createElement('script');
          if (u) {
            s.src = u;
            s.onload = ok;
            s.onerror = () => ko(new Error('script non caricato: ' + u));
          } else s.textContent = c;
          (document.head || document.documentElement).appendChild(s);
          if (!u) ok();
        }),
      [url ?? null, content ?? null]
    );
  }

  // Only 'load' of the next document: the current one is marked now (before any command the
  // test sends after this call), and the wait ends when a document without the mark completes.
  waitForEvent(evento) {
    if (evento !== 'load') throw new Error('evento non previsto: ' + evento);
    const segnato = this.evaluate(() => {
      window.__tarnoDocumentoVecchio = true;
    });
    return segnato.then(async () => {
      const fine = Date.now() + 10000;
      for (;;) {
        try {
          if (await this.evaluate(() => !window.__tarnoDocumentoVecchio && document.readyState === 'complete')) return;
        } catch {
          // between two documents
        }
        if (Date.now() > fine) throw new Error('nessun nuovo documento');
        await attesa(50);
      }
    });
  }
}

class Contesto {
  constructor(browser, locale) {
    this.browser = browser;
    this.server = browser.server;
    this.locale = locale;
    this.sessione = null;
    this.pagina = null;
  }

  // One driver per page: WebKitWebDriver holds one session at a time.
  async newPage() {
    this.driver = await avviaDriver();
    const r = await fetch(`${this.driver.base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', `--lingua=${this.locale}`] }
          }
        }
      })
    });
    const j = await r.json();
    if (!r.ok) throw new Error('sessione WebDriver non creata: ' + JSON.stringify(j.value));
    this.sessione = new Sessione(this.driver.base, j.value.sessionId);
    // The driver times a script with the page's own setTimeout, which the paused clock of a
    // test moves: a day is beyond any clock a test advances. The real limit is the command's.
    await this.sessione.comando('POST', '/timeouts', { script: 86_400_000 });
    this.pagina = new Pagina(this, this.sessione);
    await this.pagina.prepara();
    return this.pagina;
  }

  async close() {
    if (this.pagina) this.server.ganci.chiudiPagina(this.pagina.voce.id);
    if (this.sessione) await this.sessione.comando('DELETE', '').catch(() => {});
    this.sessione = null;
    this.driver?.ferma();
    this.driver = null;
  }
}

async function avviaDriver() {
  const porta = await portaLibera();
  const driver = spawn('WebKitWebDriver', [`--port=${porta}`], { stdio: ['ignore', 'ignore', 'inherit'] });
  const base = `http://127.0.0.1:${porta}`;
  const fine = Date.now() + 10000;
  for (;;) {
    try {
      const r = await fetch(base + '/status');
      if (r.ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > fine) throw new Error('WebKitWebDriver non risponde');
    await attesa(50);
  }
  return { base, ferma: () => driver.kill() };
}

// The engine for the page tests; `server` is their page server (comune.mjs).
export async function avviaWebKit(server) {
  const contesti = new Set();
  const browser = {
    server,
    newContext: async ({ locale = 'it-IT' } = {}) => {
      const c = new Contesto(browser, locale);
      contesti.add(c);
      return c;
    },
    close: async () => {
      for (const c of contesti) await c.close();
    }
  };
  return browser;
}
