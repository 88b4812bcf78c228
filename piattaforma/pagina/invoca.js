// The shell's command-invocation function, injected before every other script of the top-level
// document. Page scripts call window.__TARNO_IPC__.invoca(comando, argomenti, opzioni):
//   argomenti: a plain object (sent as JSON) or an ArrayBuffer / typed-array view (raw bytes);
//   opzioni.headers: request headers beside a raw body (for example 'tarno-chiave').
// The promise resolves with the JSON answer, an ArrayBuffer of raw bytes (a large file the shell
// leaves on disk is read into it here, or by the shell's extension in this process) or, for a
// model file the shell leaves on disk, a File the engine reads from disk (with the extension, its
// bytes are already in this process's memory too, and the File's first arrayBuffer() answers
// them); it rejects with the shell's error text itself. Bodies are never Blob or FormData: the
// engine must not read those.
//
// The build puts this script in one closure after the page protocol's values (PROTOCOLLO), the
// same values the shell's C++ takes (protocollo/protocollo.txt).
(() => {
  'use strict';
  if (window[PROTOCOLLO.GLOBALE_INVOCAZIONE]) return;
  // Kept before any page script can wrap fetch: command failures are not network failures.
  const fetchShell = window.fetch.bind(window);
  const BASE = PROTOCOLLO.BASE_COMANDI;
  // The run's secret, written here by the shell when it injects this script: it signs every
  // call this function makes, and the shell reads no other call's body. It stays in this
  // closure: never in the page's globals, never in an object the page could reach.
  const SEGRETO = PROTOCOLLO.SEGRETO_INVOCAZIONE;

  const corpoGrezzo = (a) => a instanceof ArrayBuffer || ArrayBuffer.isView(a);
  // The engine's own reading of a Blob, kept before any page script could replace it.
  const arrayBufferMotore = Blob.prototype.arrayBuffer;
  // The raw-body commands whose shell side takes bytes deposited in this process: the page
  // protocol names them.
  const DEPOSITABILI = new Set(PROTOCOLLO.COMANDI_CON_DEPOSITO.split(' ').filter(Boolean));
  // What fetch sends as a request header: a token for the name, and a value of characters up to
  // U+00FF without NUL, CR or LF. Anything else makes fetch throw; such a header is left out, and
  // the shell judges the call without it as it judges any value it cannot use.
  const NOME_INTESTAZIONE = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;
  const VALORE_INTESTAZIONE = /^[^\0\r\n\u0100-\uffff]*$/;

  // The shell's extension in this page's own process, present only in the top document of the
  // viewer's origin: taken here, and its global removed, before any of the page's scripts runs.
  // With it, model bytes are read from the shell's files straight into this document's memory
  // and written from it, never crossing a process boundary.
  const disco = (() => {
    let d = null;
    try {
      d = window[PROTOCOLLO.GLOBALE_DISCO];
      delete window[PROTOCOLLO.GLOBALE_DISCO];
    } catch (_) {
      d = null;
    }
    const attendi = d && d[PROTOCOLLO.DISCO_ATTENDI];
    const deposita = d && d[PROTOCOLLO.DISCO_DEPOSITA];
    const lascia = d && d[PROTOCOLLO.DISCO_LASCIA];
    const consegne = d && d[PROTOCOLLO.DISCO_CONSEGNE];
    return typeof attendi === 'function' && typeof deposita === 'function' && typeof lascia === 'function'
      ? { attendi, deposita, lascia, consegne: typeof consegne === 'function' ? consegne : null } : null;
  })();

  // The bytes of a read the shell handed to this document's process under `id`; a failed read
  // rejects with the command's own text for it.
  function daMemoria(id, errore) {
    const testo = typeof errore === 'string' ? errore : PROTOCOLLO.ERRORE_NON_LEGGIBILE;
    return new Promise((risolvi, rifiuta) => {
      if (!disco || !disco.attendi(String(id), risolvi, () => rifiuta(testo))) rifiuta(testo);
    });
  }

  // The first bytes of a deposit, for the shell's checks before the write: lower-case hex.
  function inizioEsadecimale(byte) {
    const vista = new Uint8Array(byte instanceof ArrayBuffer ? byte : byte.buffer,
      byte instanceof ArrayBuffer ? 0 : byte.byteOffset, Math.min(byte.byteLength, PROTOCOLLO.INIZIO_DEPOSITO_MAX));
    let testo = '';
    for (let i = 0; i < vista.length; i++) testo += (vista[i] < 16 ? '0' : '') + vista[i].toString(16);
    return testo;
  }

  async function errore(risposta) {
    let testo;
    try { testo = await risposta.json(); } catch (_) { testo = null; }
    return typeof testo === 'string' ? testo : 'errore del guscio ' + risposta.status;
  }

  async function invoca(comando, argomenti, opzioni) {
    // Without a prototype, like the fetch options below: no getter or setter a page put on
    // Object.prototype ever runs with one of these objects in its hands.
    const intestazioni = { __proto__: null, [PROTOCOLLO.INTESTAZIONE_INVOCAZIONE]: SEGRETO };
    let corpo;
    let deposito = null;
    if (corpoGrezzo(argomenti)) {
      const extra = (opzioni && opzioni.headers) || {};
      for (const nome of Object.keys(extra)) {
        const valore = String(extra[nome]);
        if (String(nome).toLowerCase() === PROTOCOLLO.INTESTAZIONE_INVOCAZIONE) continue;
        if (NOME_INTESTAZIONE.test(nome) && VALORE_INTESTAZIONE.test(valore)) intestazioni[nome] = valore;
      }
      // The engine hands the shell no Content-Length: this lets it size the buffer once.
      intestazioni[PROTOCOLLO.INTESTAZIONE_BYTE] = String(argomenti.byteLength);
      const byte = ArrayBuffer.isView(argomenti)
        ? new Uint8Array(argomenti.buffer, argomenti.byteOffset, argomenti.byteLength)
        : argomenti;
      // Left in this process when it can: the request only names the deposit, and the shell has
      // the bytes written from here into the file it opens. Only for the commands that take a
      // deposit in place of a body. The deposit lives as long as the call: whatever the call's
      // end (answered, refused, never sent), it goes then, if the shell did not take it already.
      deposito = disco && DEPOSITABILI.has(String(comando)) ? disco.deposita(byte) : null;
      if (deposito) {
        intestazioni['content-type'] = PROTOCOLLO.TIPO_DEPOSITO;
        intestazioni[PROTOCOLLO.INTESTAZIONE_DEPOSITO] = deposito;
        intestazioni[PROTOCOLLO.INTESTAZIONE_INIZIO] = inizioEsadecimale(byte);
      } else {
        intestazioni['content-type'] = PROTOCOLLO.TIPO_GREZZO;
        corpo = byte;
      }
    } else {
      if (argomenti instanceof Blob || argomenti instanceof FormData) {
        throw 'corpo non ammesso';
      }
      intestazioni['content-type'] = PROTOCOLLO.TIPO_JSON;
      corpo = JSON.stringify(argomenti === undefined ? {} : argomenti);
      if (disco) intestazioni[PROTOCOLLO.INTESTAZIONE_MEMORIA] = '1';
    }
    let risposta;
    try {
      risposta = await fetchShell(BASE + encodeURIComponent(String(comando)), {
        __proto__: null, method: 'POST', headers: intestazioni, body: corpo, cache: 'no-store',
      });
    } catch (e) {
      throw 'comando non raggiungibile';
    } finally {
      // The shell answers only once it wrote the deposit or chose not to: either way it is done.
      if (deposito) disco.lascia(deposito);
    }
    if (!risposta.ok) throw await errore(risposta);
    const tipo = risposta.headers.get('content-type') || '';
    if (tipo.startsWith(PROTOCOLLO.TIPO_GREZZO)) return risposta.arrayBuffer();
    if (tipo.startsWith(PROTOCOLLO.TIPO_FILE)) {
      const { id, buffer, via, errore } = await risposta.json();
      if (via === PROTOCOLLO.VIA_MEMORIA && buffer) return daMemoria(id, errore);
      if (via === PROTOCOLLO.VIA_MEMORIA) {
        // The File and its bytes, both under the id: one answer once both are here. A read that
        // failed (the file cut short meanwhile), or bytes that are not the File's size (the file
        // replaced between the two), fail the command.
        const [file, byte] = await Promise.all([attendiFile(id), daMemoria(id, errore)]);
        if (byte.byteLength !== file.size) throw typeof errore === 'string' ? errore : PROTOCOLLO.ERRORE_NON_LEGGIBILE;
        return conByteLetti(file, byte);
      }
      const file = await attendiFile(id);
      if (!buffer) return file;
      try { return await file.arrayBuffer(); } catch (e) { throw PROTOCOLLO.ERRORE_NON_LEGGIBILE; }
    }
    return risposta.json();
  }

  // Files handed over from disk. The shell answers the command with {id, byte, buffer} and,
  // beside it, calls porgi(id) as the engine's own input; porgi opens a file input that accepts only the
  // type naming the id, and the shell answers that input with the file, not with a dialog. The
  // two arrive in either order; whichever comes second completes the answer.
  const TIPO_FILE = PROTOCOLLO.PREFISSO_TIPO_CONSEGNA;
  const ATTESA_MS = PROTOCOLLO.DURATA_CONSEGNA_S * 1000;
  const porti = new Map();  // id → { file } arrived first, or { risolvi, rifiuta } waiting

  function arrivato(id, file) {
    const voce = porti.get(id);
    if (voce && voce.risolvi) {
      porti.delete(id);
      clearTimeout(voce.timer);
      if (file) voce.risolvi(file); else voce.rifiuta(PROTOCOLLO.ERRORE_NON_LEGGIBILE);
      return;
    }
    const timer = setTimeout(() => porti.delete(id), ATTESA_MS);
    porti.set(id, { file, timer });
  }

  function attendiFile(id) {
    id = String(id);
    const voce = porti.get(id);
    if (voce && !voce.risolvi) {
      porti.delete(id);
      clearTimeout(voce.timer);
      return voce.file ? Promise.resolve(voce.file) : Promise.reject(PROTOCOLLO.ERRORE_NON_LEGGIBILE);
    }
    return new Promise((risolvi, rifiuta) => {
      const timer = setTimeout(() => {
        porti.delete(id);
        rifiuta(PROTOCOLLO.ERRORE_NON_LEGGIBILE);
      }, ATTESA_MS);
      porti.set(id, { risolvi, rifiuta, timer });
    });
  }

  // Where the engine hands files over as messages of its own, they arrive here too.
  if (disco && disco.consegne) disco.consegne(arrivato);

  // A File whose bytes this process already read: its first arrayBuffer() answers them, without
  // a copy; any later call, and every other way of reading it (slice, stream, text, FileReader),
  // reads from disk as the engine does. The bytes are not held for a read that never comes: they
  // go at the next such File or after PRELETTURA_MS, and the File then reads from disk alone.
  const PRELETTURA_MS = 10000;
  let lasciaPrelettura = () => {};

  function conByteLetti(file, byte) {
    lasciaPrelettura();
    let letti = byte;
    const lascia = () => {
      letti = null;
      clearTimeout(timer);
    };
    const timer = setTimeout(lascia, PRELETTURA_MS);
    lasciaPrelettura = lascia;
    Object.defineProperty(file, 'arrayBuffer', {
      value: function arrayBuffer() {
        if (this === file && letti) {
          const questi = letti;
          lascia();
          return Promise.resolve(questi);
        }
        return Reflect.apply(arrayBufferMotore, this, []);
      },
      writable: true, configurable: true, enumerable: false,
    });
    return file;
  }

  // The inputs waiting for their file. A detached input reachable from nothing else could be
  // collected before its change event, and the file would never arrive.
  const inputAperti = new Set();

  function porgi(id) {
    id = String(id);
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = TIPO_FILE + id;
    inputAperti.add(input);
    let fatto = false;
    const fine = (file) => {
      if (fatto) return;
      fatto = true;
      inputAperti.delete(input);
      clearTimeout(scadenza);
      arrivato(id, file);
    };
    const scadenza = setTimeout(() => fine(null), ATTESA_MS);
    input.addEventListener('change', () => fine((input.files && input.files[0]) || null));
    input.addEventListener('cancel', () => fine(null));
    input.click();
  }

  Object.defineProperty(window, PROTOCOLLO.GLOBALE_INVOCAZIONE, {
    // memoria: whether this document takes model bytes into its memory from the shell's files.
    value: Object.freeze({ invoca, porgi, memoria: !!disco }), writable: false, configurable: false, enumerable: false,
  });
})();
