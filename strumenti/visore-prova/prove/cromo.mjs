// A minimal DevTools-protocol client over Chromium's --remote-debugging-pipe: enough to open pages,
// evaluate scripts, press keys and take screenshots, with no dependency outside Node.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';

export class Cromo {
  static async avvia({ larghezza = 1280, altezza = 800, argomenti = [] } = {}) {
    const profilo = fs.mkdtempSync(path.join(os.tmpdir(), 'visore-prova-cromo-'));
    const proc = spawn(
      CHROMIUM,
      [
        '--headless=new',
        '--no-sandbox',
        '--disable-gpu',
        '--ignore-certificate-errors',
        '--remote-debugging-pipe',
        '--no-first-run',
        '--no-default-browser-check',
        '--disable-background-networking',
        '--disable-extensions',
        `--user-data-dir=${profilo}`,
        `--window-size=${larghezza},${altezza}`,
        ...argomenti,
        'about:blank',
      ],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] },
    );
    const c = new Cromo(proc, profilo);
    // The first answer proves the pipe is up.
    await c.invia('Browser.getVersion');
    return c;
  }

  constructor(proc, profilo) {
    this.proc = proc;
    this.profilo = profilo;
    this.prossimo = 1;
    this.attese = new Map();
    this.ascoltatori = new Set();
    this.pagine = new Set();
    this.errori = '';
    this.resto = Buffer.alloc(0);
    proc.stderr.on('data', (d) => {
      this.errori = (this.errori + d).slice(-4000);
    });
    proc.stdio[4].on('data', (d) => this.ricevi(d));
    proc.on('exit', () => {
      for (const { rifiuta } of this.attese.values()) rifiuta(new Error(`chromium uscito\n${this.errori}`));
      this.attese.clear();
    });
  }

  ricevi(dati) {
    this.resto = Buffer.concat([this.resto, dati]);
    let fine;
    while ((fine = this.resto.indexOf(0)) >= 0) {
      const msg = JSON.parse(this.resto.subarray(0, fine).toString('utf8'));
      this.resto = this.resto.subarray(fine + 1);
      if (msg.id !== undefined) {
        const attesa = this.attese.get(msg.id);
        this.attese.delete(msg.id);
        if (!attesa) continue;
        if (msg.error) attesa.rifiuta(new Error(`${attesa.metodo}: ${msg.error.message}`));
        else attesa.risolvi(msg.result);
      } else {
        for (const f of [...this.ascoltatori]) f(msg);
      }
    }
  }

  invia(metodo, parametri = {}, sessione) {
    const id = this.prossimo++;
    const msg = { id, method: metodo, params: parametri };
    if (sessione) msg.sessionId = sessione;
    return new Promise((risolvi, rifiuta) => {
      this.attese.set(id, { risolvi, rifiuta, metodo });
      this.proc.stdio[3].write(JSON.stringify(msg) + '\0');
    });
  }

  // Resolves with the first event named `metodo` (of `sessione`, when given) that passes `filtro`.
  evento(metodo, { sessione, filtro = () => true, entroMs = 15000 } = {}) {
    return new Promise((risolvi, rifiuta) => {
      const f = (msg) => {
        if (msg.method !== metodo || (sessione && msg.sessionId !== sessione) || !filtro(msg.params)) return;
        this.ascoltatori.delete(f);
        clearTimeout(timer);
        risolvi(msg.params);
      };
      const timer = setTimeout(() => {
        this.ascoltatori.delete(f);
        rifiuta(new Error(`nessun evento ${metodo} entro ${entroMs} ms`));
      }, entroMs);
      this.ascoltatori.add(f);
    });
  }

  // Opens a new tab on `indirizzo` and waits for its load event.
  async apri(indirizzo) {
    const { targetId } = await this.invia('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.invia('Target.attachToTarget', { targetId, flatten: true });
    const pagina = new Pagina(this, sessionId, targetId);
    this.pagine.add(targetId);
    await this.invia('Page.enable', {}, sessionId);
    await this.invia('Runtime.enable', {}, sessionId);
    await pagina.vai(indirizzo);
    return pagina;
  }

  // Closes every tab opened with apri().
  async chiudiPagine() {
    const pagine = [...this.pagine];
    this.pagine.clear();
    for (const targetId of pagine) await this.invia('Target.closeTarget', { targetId }).catch(() => {});
  }

  async chiudi() {
    if (this.proc.exitCode === null) {
      const uscito = new Promise((r) => this.proc.once('exit', r));
      this.invia('Browser.close').catch(() => {});
      const timer = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
      await uscito;
      clearTimeout(timer);
    }
    fs.rmSync(this.profilo, { recursive: true, force: true });
  }
}

export class Pagina {
  constructor(cromo, sessione, bersaglio) {
    this.cromo = cromo;
    this.sessione = sessione;
    this.bersaglio = bersaglio;
  }

  invia(metodo, parametri) {
    return this.cromo.invia(metodo, parametri, this.sessione);
  }

  async vai(indirizzo) {
    const caricata = this.cromo.evento('Page.loadEventFired', { sessione: this.sessione });
    const esito = await this.invia('Page.navigate', { url: indirizzo });
    if (esito.errorText) throw new Error(`navigazione a ${indirizzo}: ${esito.errorText}`);
    await caricata;
  }

  // Evaluates an expression in the page (awaiting a promise) and returns its JSON value.
  async valuta(espressione) {
    const r = await this.invia('Runtime.evaluate', {
      expression: espressione,
      awaitPromise: true,
      returnByValue: true,
      userGesture: true,
    });
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error(`eccezione nella pagina: ${d.exception?.description ?? d.text}`);
    }
    return r.result.value;
  }

  // A real key press (trusted event) of a printable key.
  async premi(tasto) {
    for (const type of ['keyDown', 'keyUp']) {
      await this.invia('Input.dispatchKeyEvent', {
        type,
        key: tasto,
        text: type === 'keyDown' ? tasto : undefined,
        code: /^\d$/.test(tasto) ? `Digit${tasto}` : undefined,
        windowsVirtualKeyCode: tasto.toUpperCase().charCodeAt(0),
      });
    }
  }

  async fotografa(file) {
    const { data } = await this.invia('Page.captureScreenshot', { format: 'png' });
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
  }
}
