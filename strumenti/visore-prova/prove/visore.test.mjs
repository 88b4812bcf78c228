// Tests of the stand-in viewer: certificates, the server's control API, and the viewer page in a
// real headless Chromium. Run with: node --test strumenti/visore-prova/prove/
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import {
  CARTELLA, aspetta, avviaServer, cartellaTemporanea, creaCertificati, richiesta, sha256, stlAscii, stlBinario, toro,
} from './aiuti.mjs';
import { Cromo } from './cromo.mjs';

const tmp = cartellaTemporanea();
const tls = creaCertificati(path.join(tmp, 'tls'));
const ca = fs.readFileSync(tls.cert);
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

describe('certificato.sh', () => {
  test('creates two unrelated self-signed pairs for localhost and 127.0.0.1, valid ten years', () => {
    const testo = execFileSync('openssl', ['x509', '-in', tls.cert, '-noout', '-text', '-enddate'], { encoding: 'utf8' });
    assert.match(testo, /DNS:localhost, IP Address:127\.0\.0\.1/);
    const fine = new Date(/notAfter=(.*)/.exec(testo)[1]);
    const anni = (fine - Date.now()) / (365.25 * 24 * 3600 * 1000);
    assert.ok(anni > 9.9 && anni < 10.1, `validità ${anni} anni`);

    for (const [cert, chiave] of [[tls.cert, tls.chiave], [tls.altroCert, tls.altraChiave]]) {
      const pubCert = crypto.createPublicKey(fs.readFileSync(cert)).export({ type: 'spki', format: 'pem' });
      const pubChiave = crypto.createPublicKey(fs.readFileSync(chiave)).export({ type: 'spki', format: 'pem' });
      assert.equal(pubCert, pubChiave, `${cert} e ${chiave} non formano una coppia`);
      assert.equal(fs.statSync(chiave).mode & 0o077, 0, 'chiave leggibile da altri');
    }
    assert.notEqual(fs.readFileSync(tls.cert, 'utf8'), fs.readFileSync(tls.altroCert, 'utf8'));
    assert.equal(new crypto.X509Certificate(fs.readFileSync(tls.altroCert)).checkHost('localhost'), 'localhost');
  });

  test('keeps complete pairs and remakes a pair whose key is missing', () => {
    const dir = path.join(tmp, 'rifatti');
    const primo = creaCertificati(dir);
    const prima = fs.readFileSync(primo.cert, 'utf8');
    const altroPrima = fs.readFileSync(primo.altroCert, 'utf8');
    creaCertificati(dir);
    assert.equal(fs.readFileSync(primo.cert, 'utf8'), prima);
    fs.rmSync(primo.altraChiave);
    creaCertificati(dir);
    assert.equal(fs.readFileSync(primo.cert, 'utf8'), prima);
    assert.notEqual(fs.readFileSync(primo.altroCert, 'utf8'), altroPrima);
    assert.ok(fs.existsSync(primo.altraChiave));
  });

  test('refuses a missing folder argument', () => {
    assert.throws(
      () => execFileSync(new URL('../certificato.sh', import.meta.url).pathname, [], { stdio: 'pipe' }),
      (e) => e.status === 2,
    );
  });
});

describe('server', () => {
  let s;
  const controllo = (p, opzioni = {}) => richiesta(s.base + p, { ca, ...opzioni });
  const eventi = async () => JSON.parse((await controllo('/__prova/eventi')).corpo);
  before(async () => {
    const ponte = path.join(tmp, 'ponte-server.js');
    fs.writeFileSync(ponte, '// ponte di prova\n');
    s = await avviaServer({ ...tls, ponte });
  });
  after(() => s.ferma());
  beforeEach(() => controllo('/__prova/reset', { metodo: 'POST' }));

  test('prints "pronto" once and serves the same site on every listener and host, TLS trusted by name', async () => {
    assert.equal(s.uscita(), 'pronto\n');
    for (const origine of [s.base, s.altra, s.semplice, s.numerica, s.altra.replace('localhost', '127.0.0.1')]) {
      const r = await richiesta(`${origine}/viewer-3d/viewer?desktop=1`, { ca });
      assert.equal(r.stato, 200, origine);
      assert.match(r.corpo, /id="quota-btn"/);
    }
    await assert.rejects(richiesta(`${s.base}/viewer-3d/api/health`, { ca: fs.readFileSync(tls.altroCert) }));
  });

  test('health answers by mode', async () => {
    const casi = [
      ['ok', 200, '{"status":"ok"}'],
      ['503', 503, '{"status":"ok"}'],
      ['nonjson', 200, 'ok'],
    ];
    for (const [modo, stato, corpo] of casi) {
      assert.equal((await controllo(`/__prova/salute?modo=${modo}`, { metodo: 'POST' })).stato, 200);
      const r = await controllo('/viewer-3d/api/health');
      assert.deepEqual([r.stato, r.corpo], [stato, corpo], modo);
    }
    await controllo('/__prova/salute?modo=giu', { metodo: 'POST' });
    await assert.rejects(controllo('/viewer-3d/api/health'), (e) => e.code === 'ECONNRESET' || /socket hang up/.test(e.message));
    assert.equal((await controllo('/__prova/salute?modo=boh', { metodo: 'POST' })).stato, 400);
  });

  test('a hanging health request is answered by the next mode', async () => {
    await controllo('/__prova/salute?modo=appeso', { metodo: 'POST' });
    await assert.rejects(controllo('/viewer-3d/api/health', { entroMs: 400 }), (e) => e.code === 'TEMPO');
    const appesa = controllo('/viewer-3d/api/health');
    await new Promise((r) => setTimeout(r, 200));
    await controllo('/__prova/salute?modo=503', { metodo: 'POST' });
    const r = await appesa;
    assert.equal(r.stato, 503);
  });

  test('every answer carries Cache-Control: no-store', async () => {
    const casi = [
      ['/viewer-3d/viewer', {}],
      ['/viewer-3d/api/health', {}],
      ['/viewer-3d/ponte.js', {}],
      ['/viewer-3d/scarica/latest.json', {}],
      ['/inesistente', {}],
      ['/viewer-3d/viewer', { metodo: 'PUT' }],
      ['/__prova/eventi', {}],
      ['/__prova/scenario', { metodo: 'POST', corpo: '{"boh":1}' }],
      ['/__prova/evento', { metodo: 'POST', corpo: 'non json' }],
      ['/__prova/evento', { metodo: 'OPTIONS' }],
      ['/__prova/sonda-comandi', {}],
    ];
    for (const [p, opzioni] of casi) {
      const r = await controllo(p, opzioni);
      assert.equal(r.intestazioni['cache-control'], 'no-store', `${opzioni.metodo ?? 'GET'} ${p} (${r.stato})`);
    }
  });

  test('serves the bridge file, and a manifest of the running version until a test publishes one', async () => {
    const ponte = await controllo('/viewer-3d/ponte.js');
    assert.equal(ponte.stato, 200);
    assert.equal(ponte.corpo, '// ponte di prova\n');
    assert.match(ponte.intestazioni['content-type'], /javascript/);
    const manifesto = await controllo('/viewer-3d/scarica/latest.json');
    assert.equal(manifesto.stato, 200);
    assert.deepEqual(JSON.parse(manifesto.corpo), { version: '1.1.0', platforms: {} });
  });

  test('scenario: validated, merged, put into the page, reset to defaults', async () => {
    const rifiutati = [
      { sconosciuta: 1 }, { prezzo_dopo_ms: -1 }, { prezzo_dopo_ms: '10' }, { pronto_dopo_ms: null },
      { carica_ponte: 'sì' }, { iframe: 'non un indirizzo' }, [1], { banco_cache_mb: 0 }, { banco_cache_mb: 1025 },
      { banco_cache_giri: 1.5 }, { banco_cache_giri: 0 }, { banco_cache_via: 'disco' }, { salva_diretto: 1 },
      { visore_guasto: 'giu' }, { visore_guasto: true },
    ];
    for (const corpo of rifiutati) {
      const r = await controllo('/__prova/scenario', { metodo: 'POST', corpo: JSON.stringify(corpo) });
      assert.equal(r.stato, 400, JSON.stringify(corpo));
    }
    const iframe = 'https://localhost:1/</script><script>alert(1)</script>';
    let r = await controllo('/__prova/scenario', {
      metodo: 'POST', corpo: JSON.stringify({ prezzo_dopo_ms: null, iframe, carica_ponte: true }),
    });
    assert.deepEqual(JSON.parse(r.corpo), {
      prezzo_dopo_ms: null, iframe, pronto_dopo_ms: 0, carica_ponte: true,
      banco_cache_mb: null, banco_cache_giri: 3, banco_cache_via: 'auto',
      interrotta_chiave: null, interrotta_blocca_ms: 2000, ritiro_blocca_ms: null,
      deposito_rifiutato: false, deposito_chiave: '', deposito_attesa_ms: 20000, passi_avanzamento: null, salva_diretto: false,
      visore_guasto: null,
    });
    const pagina = (await controllo('/viewer-3d/viewer')).corpo;
    assert.match(pagina, /<script src="\/viewer-3d\/ponte.js"><\/script>/);
    assert.ok(!pagina.includes('<script>alert'), 'scenario text closed its script element');
    const dati = /<script type="application\/json" id="prova-scenario">(.*?)<\/script>/.exec(pagina)[1];
    assert.equal(JSON.parse(dati).iframe, iframe);

    // The viewer page failing while the health check passes.
    await controllo('/__prova/scenario', { metodo: 'POST', corpo: JSON.stringify({ visore_guasto: 'rinvio' }) });
    const rinvio = await controllo('/viewer-3d/viewer');
    assert.equal(rinvio.stato, 302);
    assert.equal((await controllo('/viewer-3d/api/health')).stato, 200);
    await controllo('/__prova/scenario', { metodo: 'POST', corpo: JSON.stringify({ visore_guasto: 'chiuso' }) });
    await assert.rejects(controllo('/viewer-3d/viewer'));

    await controllo('/__prova/salute?modo=503', { metodo: 'POST' });
    await controllo('/__prova/evento', { metodo: 'POST', corpo: '{"tipo":"x"}' });
    await controllo('/__prova/reset', { metodo: 'POST' });
    r = await controllo('/__prova/scenario');
    assert.deepEqual(JSON.parse(r.corpo), {
      prezzo_dopo_ms: 1500, iframe: null, pronto_dopo_ms: 0, carica_ponte: false,
      banco_cache_mb: null, banco_cache_giri: 3, banco_cache_via: 'auto',
      interrotta_chiave: null, interrotta_blocca_ms: 2000, ritiro_blocca_ms: null,
      deposito_rifiutato: false, deposito_chiave: '', deposito_attesa_ms: 20000, passi_avanzamento: null, salva_diretto: false,
      visore_guasto: null,
    });
    assert.deepEqual(await eventi(), []);
    assert.equal((await controllo('/viewer-3d/api/health')).stato, 200);
    assert.doesNotMatch((await controllo('/viewer-3d/viewer')).corpo, /ponte\.js/);
  });

  test('events: recorded with time, arrival origin and port; CORS only for the own origins', async () => {
    const prima = Date.now();
    let r = await richiesta(`${s.semplice}/__prova/evento`, { metodo: 'POST', corpo: '{"tipo":"uno","porta":"finta"}' });
    assert.equal(r.stato, 204);
    const altraNumerica = s.altra.replace('localhost', '127.0.0.1');
    r = await richiesta(`${altraNumerica}/__prova/evento`, {
      ca, metodo: 'POST', corpo: '{"tipo":"due"}', intestazioni: { origin: s.base, 'content-type': 'application/json' },
    });
    assert.equal(r.stato, 204);
    assert.equal(r.intestazioni['access-control-allow-origin'], s.base);
    const lista = await eventi();
    assert.equal(lista.length, 2);
    assert.deepEqual(
      lista.map(({ tipo, arrivo, porta }) => ({ tipo, arrivo, porta })),
      [
        { tipo: 'uno', arrivo: s.semplice, porta: s.porte[2] },
        { tipo: 'due', arrivo: altraNumerica, porta: s.porte[1] },
      ],
    );
    assert.ok(lista.every((e) => e.ts >= prima && e.ts <= Date.now()));

    const preflight = await controllo('/__prova/evento', {
      metodo: 'OPTIONS',
      intestazioni: { origin: s.semplice, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type' },
    });
    assert.equal(preflight.stato, 204);
    assert.equal(preflight.intestazioni['access-control-allow-origin'], s.semplice);
    assert.match(preflight.intestazioni['access-control-allow-headers'], /content-type/);

    const estranea = { origin: 'https://example.org' };
    r = await controllo('/__prova/evento', { metodo: 'OPTIONS', intestazioni: estranea });
    assert.equal(r.intestazioni['access-control-allow-origin'], undefined);
    r = await controllo('/__prova/evento', { metodo: 'POST', corpo: '{"tipo":"tre"}', intestazioni: estranea });
    assert.equal(r.stato, 403);
    for (const corpo of ['[]', '"x"', 'null', '{']) {
      assert.equal((await controllo('/__prova/evento', { metodo: 'POST', corpo })).stato, 400, corpo);
    }
    assert.equal((await controllo('/__prova/evento', { metodo: 'POST', corpo: 'x'.repeat(2 * 1024 * 1024) })).stato, 413);
    assert.equal((await eventi()).length, 2);
    assert.equal((await controllo('/__prova/eventi', { metodo: 'DELETE' })).stato, 204);
    assert.deepEqual(await eventi(), []);
  });

  test('SIGTERM ends the server cleanly even with a hanging request', async () => {
    const altro = await avviaServer(tls);
    await richiesta(`${altro.base}/__prova/salute?modo=appeso`, { ca, metodo: 'POST' });
    const appesa = richiesta(`${altro.base}/viewer-3d/api/health`, { ca }).catch((e) => e);
    await new Promise((r) => setTimeout(r, 200));
    const inizio = Date.now();
    assert.equal(await altro.ferma(), 0);
    assert.ok(Date.now() - inizio < 3000);
    assert.ok((await appesa) instanceof Error);
  });

  test('refuses bad options and busy ports', async () => {
    const node = process.execPath;
    const server = new URL('../server.mjs', import.meta.url).pathname;
    for (const argomenti of [[], ['--cert', tls.cert], ['--cert', tls.cert, '--chiave', tls.chiave, '--porta', 'x']]) {
      assert.throws(() => execFileSync(node, [server, ...argomenti], { stdio: 'pipe' }), (e) => e.status === 1);
    }
    assert.throws(
      () => execFileSync(node, [server, '--cert', tls.cert, '--chiave', tls.chiave, '--porta', String(s.porte[0]),
        '--porta-altra', '1', '--porta-http', '2'], { stdio: 'pipe', timeout: 5000 }),
      (e) => e.status === 1,
    );
  });
});

describe('viewer page in Chromium', () => {
  let s;
  let cromo;
  const controllo = (p, opzioni = {}) => richiesta(s.base + p, { ca, ...opzioni });
  const eventi = async () => JSON.parse((await controllo('/__prova/eventi')).corpo);
  const scenario = (o) => controllo('/__prova/scenario', { metodo: 'POST', corpo: JSON.stringify(o) });
  const evento = (filtro, cosa) => aspetta(async () => (await eventi()).find(filtro), cosa);
  const ponte = path.join(tmp, 'ponte-pagina.js');

  before(async () => {
    // Stands for the bridge as far as the page is concerned: declares TarnoPonte and wraps fetch.
    fs.writeFileSync(ponte, `(function () {
      if (window.TarnoPonte) return;
      window.TarnoPonte = { mostraRecenti: function () { window.__recenti = (window.__recenti || 0) + 1; } };
      var originale = window.fetch;
      window.__avvolte = 0;
      window.fetch = function () { window.__avvolte++; return originale.apply(this, arguments); };
    })();\n`);
    s = await avviaServer({ ...tls, ponte });
    cromo = await Cromo.avvia();
  });
  after(async () => {
    await cromo?.chiudi();
    await s?.ferma();
  });
  beforeEach(() => controllo('/__prova/reset', { metodo: 'POST' }));
  // A page left open would go on recording into the next test.
  afterEach(() => cromo.chiudiPagine());

  // Hands `buf` to the page as a dropped file named `nome`.
  const rilascia = (pagina, buf, nome, tipo = '') => pagina.valuta(`(() => {
    const b = Uint8Array.from(atob(${JSON.stringify(buf.toString('base64'))}), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([b], ${JSON.stringify(nome)}, { type: ${JSON.stringify(tipo)} }));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  })()`);

  const pixelDisegnati = (pagina) => pagina.valuta(`(() => {
    const c = document.getElementById('tela');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] === 255) n++;
    return n / (c.width * c.height);
  })()`);

  test('records its load and hides the drop zone while a desktop file may arrive', async () => {
    const pagina = await cromo.apri(`${s.base}/viewer-3d/viewer?desktop=1&lang=de`);
    const caricata = await evento((e) => e.tipo === 'caricata', 'caricata');
    assert.deepEqual(
      { ...caricata, ts: 0, pagina: 0 },
      {
        tipo: 'caricata', indirizzo: `${s.base}/viewer-3d/viewer?desktop=1&lang=de`, guscio: null, ponte: false,
        classi: 'pelto-in-arrivo', lang: 'de', seq: 1, ts: 0, pagina: 0, arrivo: s.base, porta: s.porte[0],
        disco: 'undefined', memoria: false,
      },
    );
    const stato = () => pagina.valuta(`({
      zona: getComputedStyle(document.getElementById('zona-rilascio')).display,
      server: FileHandler.SERVER_URL,
      recenti: document.getElementById('recenti-btn').hidden,
      t: t('viewer.errors.fileTooBig', { size: '> 1024', limit: 100 }),
      ignota: t('nessuna.chiave'),
      i18n: I18n,
      token: getComputedStyle(document.documentElement).getPropertyValue('--tarno-identity').trim(),
    })`);
    let st = await stato();
    assert.equal(st.zona, 'none');
    assert.equal(st.server, `${s.base}/viewer-3d`);
    assert.equal(st.recenti, true);
    assert.equal(st.t, 'Datei zu groß (> 1024 MB): Die Grenze liegt bei 100 MB.');
    assert.equal(st.ignota, 'nessuna.chiave');
    assert.deepEqual(st.i18n, { currentLang: 'de', locales: { it: 'it-IT', en: 'en-GB', de: 'de-DE', fr: 'fr-FR' } });
    assert.match(st.token, /^#[0-9a-f]{6}$/i);

    await pagina.vai(`${s.semplice}/viewer-3d/viewer`);
    st = await stato();
    assert.notEqual(st.zona, 'none');
    assert.equal(st.server, `${s.semplice}/viewer-3d`);
  });

  for (const [formato, crea] of [['binario', stlBinario], ['ascii', stlAscii]]) {
    test(`a dropped ${formato} STL is recorded, drawn and priced`, async () => {
      await scenario({ prezzo_dopo_ms: 300 });
      const pagina = await cromo.apri(`${s.base}/viewer-3d/viewer`);
      const stl = crea(toro());
      await rilascia(pagina, stl, 'ruota dentata.stl', 'model/stl');
      const hf = await evento((e) => e.tipo === 'handleFile', 'handleFile');
      assert.deepEqual(
        { nome: hf.nome, byte: hf.byte, sha256: hf.sha256, mime: hf.mime },
        { nome: 'ruota dentata.stl', byte: stl.length, sha256: sha256(stl), mime: 'model/stl' },
      );
      await evento((e) => e.tipo === 'prezzo', 'prezzo');
      const app = await pagina.valuta(`({
        nome: App.lastFileName, triangoli: App.modelTriangles, prezzo: document.getElementById('quota-prezzo').textContent,
      })`);
      assert.equal(app.nome, 'ruota dentata.stl');
      assert.equal(app.triangoli, toro().length / 9);
      assert.match(app.prezzo, /\d/);
      const coperto = await pixelDisegnati(pagina);
      assert.ok(coperto > 0.03, `solo ${coperto} della tela disegnata`);
      if (formato === 'binario') await pagina.fotografa(path.join(tmp, 'visore.png'));
      const tipi = (await eventi()).filter((e) => e.pagina === hf.pagina).sort((a, b) => a.seq - b.seq).map((e) => e.tipo);
      assert.deepEqual(tipi, ['caricata', 'drop', 'handleFile', 'disegnato', 'prezzo']);
    });
  }

  test('other files are recorded but not drawn; a broken STL is not drawn either', async () => {
    const pagina = await cromo.apri(`${s.base}/viewer-3d/viewer`);
    const step = Buffer.from('ISO-10303-21;\nEND-ISO-10303-21;\n');
    const prima = Date.now();
    await pagina.valuta(`handleFile(new File([${JSON.stringify(step.toString())}], 'pezzo.step'))`);
    const hf = await evento((e) => e.tipo === 'handleFile', 'handleFile');
    assert.deepEqual([hf.nome, hf.byte, hf.sha256, hf.mime], ['pezzo.step', step.length, sha256(step), '']);
    // When handleFile was called (page clock), and how long reading and hashing took.
    assert.ok(hf.chiamata >= prima && hf.chiamata <= hf.ts, `chiamata ${hf.chiamata}`);
    assert.ok(Number.isInteger(hf.lettura_ms) && hf.lettura_ms >= 0 && Number.isInteger(hf.sha_ms) && hf.sha_ms >= 0);
    assert.equal(await pagina.valuta('App.modelTriangles'), 'n/d');
    assert.equal(await pixelDisegnati(pagina), 0);

    await pagina.valuta(`handleFile(new File([new Uint8Array(50)], 'rotto.stl'))`);
    await evento((e) => e.tipo === 'disegnato' && e.nome === 'rotto.stl', 'rotto disegnato');
    assert.equal(await pagina.valuta('App.lastFileName'), 'rotto.stl');
    assert.equal(await pixelDisegnati(pagina), 0);

    // Above 300 000 triangles the model is counted but not drawn.
    await pagina.valuta(`(() => {
      const b = new Uint8Array(84 + 50 * 300001);
      new DataView(b.buffer).setUint32(80, 300001, true);
      return handleFile(new File([b], 'enorme.stl'));
    })()`);
    const enorme = await evento((e) => e.tipo === 'disegnato' && e.nome === 'enorme.stl', 'enorme disegnato');
    assert.deepEqual([enorme.triangoli, enorme.disegnato], [300001, false]);
    assert.equal(await pagina.valuta('App.modelTriangles'), 300001);
    assert.equal(await pixelDisegnati(pagina), 0);
  });

  test('quote controls: no price when withheld, _qaFerma cancels, chiediQuotazione and the button record', async () => {
    await scenario({ prezzo_dopo_ms: null });
    const pagina = await cromo.apri(`${s.base}/viewer-3d/viewer`);
    await pagina.valuta(`handleFile(new File([new Uint8Array(${stlBinario(toro()).length})], 'a.stl'))`);
    await evento((e) => e.tipo === 'disegnato', 'disegnato');
    await new Promise((r) => setTimeout(r, 600));
    assert.doesNotMatch(await pagina.valuta(`document.getElementById('quota-prezzo').textContent`), /\d/);

    await scenario({ prezzo_dopo_ms: 400 });
    await pagina.vai(`${s.base}/viewer-3d/viewer`);
    await controllo('/__prova/eventi', { metodo: 'DELETE' });
    await pagina.valuta(`handleFile(new File([new Uint8Array(10)], 'b.stl')).then(() => _qaFerma())`);
    await new Promise((r) => setTimeout(r, 800));
    assert.equal((await eventi()).filter((e) => e.tipo === 'prezzo').length, 0);
    await pagina.valuta(`chiediQuotazione()`);
    await evento((e) => e.tipo === 'prezzo', 'prezzo dopo chiediQuotazione');
    await pagina.valuta(`document.getElementById('quota-btn').click()`);
    const quota = await evento((e) => e.tipo === 'quota', 'quota');
    assert.deepEqual([quota.nome, quota.conPrezzo], ['b.stl', true]);
    const tipi = (await eventi()).sort((a, b) => a.seq - b.seq).map((e) => e.tipo);
    assert.deepEqual(tipi.filter((t) => t !== 'toast' && t !== 'caricata'), ['handleFile', 'disegnato', '_qaFerma', 'chiediQuotazione', 'prezzo', 'quota']);
  });

  test('the viewer hooks record what they are told', async () => {
    const pagina = await cromo.apri(`${s.base}/viewer-3d/viewer`);
    await pagina.valuta(`setModelSource(true); Log.passo('desktop', 'guscio desktop', { runtime: 'prova' });
      showToast('Attenzione', 'warning'); showToast('Solo testo');`);
    await aspetta(async () => (await eventi()).length >= 5, 'cinque eventi');
    const lista = (await eventi()).filter((e) => e.tipo !== 'caricata').sort((a, b) => a.seq - b.seq);
    const campi = ({ tipo, valore, area, msg, dati, testo, kind }) => JSON.parse(JSON.stringify({ tipo, valore, area, msg, dati, testo, kind }));
    assert.deepEqual(lista.map(campi), [
      { tipo: 'setModelSource', valore: true },
      { tipo: 'log', area: 'desktop', msg: 'guscio desktop', dati: { runtime: 'prova' } },
      { tipo: 'toast', testo: 'Attenzione', kind: 'warning' },
      { tipo: 'toast', testo: 'Solo testo', kind: 'info' },
    ]);
    assert.equal(await pagina.valuta(`document.querySelectorAll('#avvisi .avviso.warning').length`), 1);
    assert.ok(lista[1].t <= lista[1].ts && lista[1].t > lista[1].ts - 10000, 'log events carry the page clock');
  });

  test('keys 1 to 4 follow the maker\'s links and open windows', async () => {
    await cromo.invia('Target.setDiscoverTargets', { discover: true });
    const pagina = await cromo.apri(`${s.base}/viewer-3d/viewer`);
    await evento((e) => e.tipo === 'caricata', 'caricata');
    for (const [tasto, indirizzo] of [['3', 'https://localhost:8443/viewer-3d/guida'], ['4', 'https://example.org/']]) {
      const nuova = cromo.evento('Target.targetCreated', { filtro: (p) => p.targetInfo.url === indirizzo || p.targetInfo.openerId === pagina.bersaglio });
      await pagina.premi(tasto);
      const { targetInfo } = await nuova;
      assert.equal(targetInfo.openerId, pagina.bersaglio);
      await evento((e) => e.tipo === 'tasto' && e.tasto === tasto, `tasto ${tasto}`);
      await cromo.invia('Target.closeTarget', { targetId: targetInfo.targetId }).catch(() => {});
    }
    // Links navigate the viewer away: each key on a fresh viewer, the request only observed.
    for (const [tasto, indirizzo] of [['2', 'https://example.org/'], ['1', 'https://127.0.0.1/chi-siamo']]) {
      const altra = await cromo.apri(`${s.base}/viewer-3d/viewer`);
      await altra.invia('Network.enable');
      const richiesta = cromo.evento('Network.requestWillBeSent', {
        sessione: altra.sessione, filtro: (p) => p.request.url === indirizzo && p.type === 'Document',
      });
      await altra.premi(tasto);
      await richiesta;
      await evento((e) => e.tipo === 'tasto' && e.tasto === tasto, `tasto ${tasto}`);
    }
    await cromo.invia('Target.setDiscoverTargets', { discover: false });
  });

  test('keys 7 and 8 hand STL and 3MF bytes to the save hook, or to the command itself, and record their digest', async () => {
    // The shell's save, faked: the hook keeps what it is given; the command function refuses.
    const finto = `window.__salvati = [];
      window.TarnoPonte = { salvaModello: async (buf, formato) => {
        window.__salvati.push([formato, Array.from(new Uint8Array(buf))]);
        return true;
      } };
      window.__TARNO_IPC__ = Object.freeze({ invoca: async (cmd, byte, opzioni) => {
        window.__salvati.push([cmd, opzioni.headers['tarno-formato'], byte.byteLength]);
        throw 'scrittura non riuscita';
      } });`;
    const apri = async () => {
      const pagina = await cromo.apri('about:blank');
      await pagina.invia('Page.addScriptToEvaluateOnNewDocument', { source: finto });
      await pagina.vai(`${s.base}/viewer-3d/viewer`);
      await evento((e) => e.tipo === 'caricata', 'caricata');
      return pagina;
    };
    const pagina = await apri();
    await pagina.premi('7');
    await evento((e) => e.tipo === 'esportato' && e.formato === 'stl', 'STL esportato');
    await pagina.premi('8');
    const esportati = () => eventi().then((l) => l.filter((e) => e.tipo === 'esportato').sort((a, b) => a.seq - b.seq));
    await aspetta(async () => (await esportati()).length === 2, '3MF esportato');
    const salvati = await pagina.valuta('window.__salvati');
    const [stl, tmf] = salvati.map(([, byte]) => Buffer.from(byte));
    assert.deepEqual(salvati.map(([f]) => f), ['stl', '3mf']);
    assert.deepEqual((await esportati()).map(({ formato, byte, sha256: h, via, esito }) => ({ formato, byte, sha256: h, via, esito })), [
      { formato: 'stl', byte: stl.length, sha256: sha256(stl), via: 'ponte', esito: true },
      { formato: '3mf', byte: tmf.length, sha256: sha256(tmf), via: 'ponte', esito: true },
    ]);
    // No model on screen: the tetrahedron, four triangles.
    assert.equal(stl.length, 84 + 50 * 4);
    assert.equal(stl.readUInt32LE(80), 4);
    // A ZIP that a ZIP reader takes whole, holding the package's three parts and the four triangles.
    const file = path.join(tmp, 'tasto8.3mf');
    fs.writeFileSync(file, tmf);
    const letto = JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([z.testzip(), z.namelist(), z.read("3D/3dmodel.model").decode().count("<triangle ")]))
`, file], { encoding: 'utf8' }));
    assert.deepEqual(letto, [null, ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model'], 4]);

    // The command's road: its rejection text is recorded.
    await scenario({ salva_diretto: true });
    const diretta = await apri();
    await diretta.premi('7');
    const e = await evento((x) => x.tipo === 'esportato' && x.via === 'comando', 'esportazione per comando');
    assert.equal(e.errore, 'scrittura non riuscita');
    assert.deepEqual(await diretta.valuta('window.__salvati'), [['salva_modello', 'stl', 84 + 50 * 4]]);
  });

  test('with the page\'s own bridge, events still arrive through the wrapped fetch', async () => {
    await scenario({ carica_ponte: true });
    const pagina = await cromo.apri(`${s.base}/viewer-3d/viewer?desktop=1`);
    const caricata = await evento((e) => e.tipo === 'caricata', 'caricata');
    assert.equal(caricata.ponte, true);
    assert.ok((await pagina.valuta('window.__avvolte')) >= 1);
    assert.equal(await pagina.valuta(`document.getElementById('recenti-btn').hidden`), false);
    await pagina.valuta(`document.getElementById('recenti-btn').click()`);
    assert.equal(await pagina.valuta('window.__recenti'), 1);
  });

  test('handleFile can be late; an iframe scenario embeds the probe of another origin', async () => {
    const altraNumerica = s.altra.replace('localhost', '127.0.0.1');
    // Long enough that a loaded machine still looks before handleFile arrives.
    await scenario({ pronto_dopo_ms: 4000, iframe: `${altraNumerica}/__prova/sonda-comandi` });
    const pagina = await cromo.apri(`${s.base}/viewer-3d/viewer`);
    assert.equal(await pagina.valuta('typeof window.handleFile'), 'undefined');
    await evento((e) => e.tipo === 'pronto', 'pronto');
    assert.equal(await pagina.valuta('typeof window.handleFile'), 'function');

    await evento((e) => e.tipo === 'sonda-fine', 'sonda-fine');
    const sonde = (await eventi()).filter((e) => e.tipo === 'sonda');
    assert.equal(sonde.length, 12);
    assert.deepEqual(new Set(sonde.map((e) => e.cmd)), new Set([
      'apri_recente', 'apri_viewer', 'avanzamento', 'cache_leggi', 'cache_scrivi', 'contenuto_file',
      'file_in_attesa', 'nessun_percorso', 'recenti_elenco', 'salva_modello', 'verifica_connessione', 'File_In_Attesa',
    ]));
    for (const e of sonde) {
      assert.equal(e.origine, altraNumerica);
      assert.equal(e.arrivo, altraNumerica);
      // Chromium has no ipc scheme: every call fails, and says so.
      assert.match(e.esito, /^errore: /);
    }
  });

  test('the cache benchmark stores the record in IndexedDB where there is no shell', async () => {
    await scenario({ banco_cache_mb: 1, banco_cache_giri: 2 });
    await cromo.apri(`${s.semplice}/viewer-3d/viewer`);
    await evento((e) => e.tipo === 'banco-fine', 'banco-fine');
    const lista = (await eventi()).filter((e) => e.tipo.startsWith('banco')).sort((a, b) => a.seq - b.seq);
    assert.deepEqual(lista.map((e) => [e.tipo, e.via, e.giro ?? e.giri]), [
      ['banco-inizio', 'idb', 2], ['banco', 'idb', 1], ['banco', 'idb', 2], ['banco-fine', 'idb', 2],
    ]);
    for (const e of lista.slice(1, 3)) {
      assert.equal(e.ok, true);
      assert.equal(e.byte, 1024 * 1024);
      for (const campo of ['scrivi_ms', 'scrivi_relaxed_ms', 'leggi_ms']) assert.ok(e[campo] >= 0, campo);
    }
  });

  test('in the shell the cache benchmark goes through the commands and the bridge, and notices bad reads', async () => {
    // The shell's marker and command function, faked: the cache is a Map; the second raw read of
    // round 2 comes back with one byte changed, and the raw write of round 3 fails.
    const finto = `window.__TARNO_GUSCIO__ = Object.freeze({ versione: '0.0.0' });
      (function () {
        const archivio = new Map();
        let scritture = 0, letture = 0;
        window.__chiamate = [];
        window.__TARNO_IPC__ = Object.freeze({ invoca: async (cmd, args, opzioni) => {
          window.__chiamate.push(cmd === 'cache_scrivi'
            ? [cmd, opzioni.headers['tarno-chiave'], args.byteLength] : [cmd, args && args.chiave]);
          if (cmd === 'cache_scrivi') {
            if (++scritture === 5) throw 'scrittura non riuscita';
            archivio.set(opzioni.headers['tarno-chiave'], new Uint8Array(args.buffer, args.byteOffset, args.byteLength).slice());
            return null;
          }
          if (cmd === 'cache_leggi') {
            const v = archivio.get(args.chiave);
            if (!v) throw 'assente';
            const copia = v.slice();
            if (++letture === 3) copia[copia.length >> 1] ^= 1;
            return copia.buffer;
          }
          return null;
        } });
      })();\n${fs.readFileSync(path.join(CARTELLA, '../../build/prova/web/ponte.js'), 'utf8')}`;
    await scenario({ banco_cache_mb: 0.5, banco_cache_giri: 3 });
    const pagina = await cromo.apri('about:blank');
    await pagina.invia('Page.addScriptToEvaluateOnNewDocument', { source: finto });
    await pagina.vai(`${s.base}/viewer-3d/viewer?desktop=1`);
    const fine = await evento((e) => e.tipo === 'banco-fine', 'banco-fine');
    assert.deepEqual([fine.via, fine.giri], ['disco', 2]);
    const giri = (await eventi()).filter((e) => e.tipo === 'banco').sort((a, b) => a.giro - b.giro);
    assert.deepEqual(giri.map((e) => [e.giro, e.ok, e.ok_ponte, e.errore]),
      [[1, true, true, undefined], [2, false, true, undefined], [3, undefined, undefined, 'scrittura non riuscita']]);
    const uno = giri[0];
    assert.equal(uno.byte, 512 * 1024);
    assert.ok(uno.pacchetto > uno.byte && uno.pacchetto % 8 === 0, `pacchetto ${uno.pacchetto}`);
    const passi = ['impacchetta', 'scrivi', 'leggi', 'spacchetta', 'scrivi_ponte', 'leggi_ponte'];
    for (const p of passi) assert.ok(uno[`${p}_ms`] >= 0, p);
    // Steps in order, each after the previous one ended.
    for (let i = 1; i < passi.length; i++) {
      assert.ok(uno.inizi[passi[i]] >= uno.inizi[passi[i - 1]] + Math.floor(uno[`${passi[i - 1]}_ms`]) - 1, passi[i]);
    }
    const cache = (await pagina.valuta('window.__chiamate')).filter((c) => c[0].startsWith('cache_'));
    assert.deepEqual(cache.slice(0, 4), [
      ['cache_scrivi', 'banco-cache-modello', uno.pacchetto], ['cache_leggi', 'banco-cache-modello'],
      ['cache_scrivi', 'banco-cache-modello', uno.pacchetto], ['cache_leggi', 'banco-cache-modello'],
    ]);
  });

  test('the probe page works as a top frame on plain HTTP too', async () => {
    await cromo.apri(`${s.semplice}/__prova/sonda-comandi`);
    const fine = await evento((e) => e.tipo === 'sonda-fine', 'sonda-fine');
    assert.equal(fine.origine, s.semplice);
    assert.equal((await eventi()).filter((e) => e.tipo === 'sonda' && e.origine === s.semplice).length, 12);
  });
});
