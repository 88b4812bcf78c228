// The shell's command-invocation function, injected before every other script of the top-level
// document. Page scripts call window.__TARNO_IPC__.invoca(comando, argomenti, opzioni):
//   argomenti: a plain object (sent as JSON) or an ArrayBuffer / typed-array view (raw bytes);
//   opzioni.headers: request headers beside a raw body (for example 'tarno-chiave').
// The promise resolves with the JSON answer or an ArrayBuffer of raw bytes, and rejects with the
// shell's error text itself. Bodies are never Blob or FormData: the engine must not read those.
(() => {
  'use strict';
  if (window.__TARNO_IPC__) return;
  // Kept before any page script can wrap fetch: command failures are not network failures.
  const fetchShell = window.fetch.bind(window);
  const BASE = 'ipc://localhost/';

  const corpoGrezzo = (a) => a instanceof ArrayBuffer || ArrayBuffer.isView(a);

  async function errore(risposta) {
    let testo;
    try { testo = await risposta.json(); } catch (_) { testo = null; }
    return typeof testo === 'string' ? testo : 'errore del guscio ' + risposta.status;
  }

  async function invoca(comando, argomenti, opzioni) {
    const intestazioni = {};
    let corpo;
    if (corpoGrezzo(argomenti)) {
      const extra = (opzioni && opzioni.headers) || {};
      for (const nome of Object.keys(extra)) intestazioni[nome] = String(extra[nome]);
      intestazioni['content-type'] = 'application/octet-stream';
      corpo = ArrayBuffer.isView(argomenti)
        ? new Uint8Array(argomenti.buffer, argomenti.byteOffset, argomenti.byteLength)
        : argomenti;
    } else {
      if (argomenti instanceof Blob || argomenti instanceof FormData) {
        throw 'corpo non ammesso';
      }
      intestazioni['content-type'] = 'application/json';
      corpo = JSON.stringify(argomenti === undefined ? {} : argomenti);
    }
    let risposta;
    try {
      risposta = await fetchShell(BASE + encodeURIComponent(String(comando)), {
        method: 'POST', headers: intestazioni, body: corpo, cache: 'no-store',
      });
    } catch (e) {
      throw 'comando non raggiungibile';
    }
    if (!risposta.ok) throw await errore(risposta);
    const tipo = risposta.headers.get('content-type') || '';
    if (tipo.startsWith('application/octet-stream')) return risposta.arrayBuffer();
    return risposta.json();
  }

  Object.defineProperty(window, '__TARNO_IPC__', {
    value: Object.freeze({ invoca }), writable: false, configurable: false, enumerable: false,
  });
})();
