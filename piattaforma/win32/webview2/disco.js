// The engine's side of model bytes in the top document, over the engine's host channel
// (window.chrome.webview). It runs in the invocation function's closure, right before it, and
// offers it the same functions the Linux extension offers (PROTOCOLLO.GLOBALE_DISCO, which the
// invocation function takes and deletes before any of the page's scripts runs), and one more:
// consegne(arrivato), through which files the shell hands over reach it.
// What the shell posts to the top document (the keys are PROTOCOLLO.MESSAGGIO_*):
//   - a read-only shared buffer with {lettura: id}: a file read into memory under the id, kept
//     for one claim (attendi) within PROTOCOLLO.DURATA_CONSEGNA_S; {mancata: id}: that read failed;
//   - a shared buffer with {deposito: id}: the shell writes the deposit `id` into its file from
//     there; the deposit is copied into it and goes, and the shell gets {deposito, esito, firma};
//     {scarta: id}: the deposit goes unwritten;
//   - a message {consegna: id} with a read-only file handle beside it: the model the shell hands
//     over, given to the invocation function as the handle's File.
// Nothing here exists when the engine cannot share memory with the page: the invocation function
// then keeps to the answer's body.
(() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.addEventListener !== 'function' || typeof webview.postMessage !== 'function' ||
      typeof webview.releaseBuffer !== 'function') return;
  // Taken before any of the page's scripts could replace them.
  const ascolta = webview.addEventListener.bind(webview);
  const invia = webview.postMessage.bind(webview);
  const rilascia = webview.releaseBuffer.bind(webview);
  const casuali = crypto.getRandomValues.bind(crypto);
  const prendiFile = window.FileSystemFileHandle ? window.FileSystemFileHandle.prototype.getFile : null;
  const ATTESA_MS = PROTOCOLLO.DURATA_CONSEGNA_S * 1000;
  // The run's secret, written here by the shell as in the invocation function: the shell takes
  // no answer about a deposit without it.
  const FIRMA = PROTOCOLLO.SEGRETO_INVOCAZIONE;

  const arrivi = new Map();    // id → { buffer (null: the read failed), timer }, not yet claimed
  const attese = new Map();    // id → { risolvi, rifiuta, timer }, claimed, not yet arrived
  const depositi = new Map();  // id → ArrayBuffer or view, not yet written
  let alFile = null;

  function arrivato(id, buffer) {
    const attesa = attese.get(id);
    if (attesa) {
      attese.delete(id);
      clearTimeout(attesa.timer);
      if (buffer) attesa.risolvi(buffer); else attesa.rifiuta();
      return;
    }
    const prima = arrivi.get(id);
    if (prima) clearTimeout(prima.timer);
    arrivi.set(id, { buffer, timer: setTimeout(() => arrivi.delete(id), ATTESA_MS) });
  }

  function attendi(id, risolvi, rifiuta) {
    id = String(id);
    if (typeof risolvi !== 'function' || typeof rifiuta !== 'function') return false;
    const arrivo = arrivi.get(id);
    if (arrivo) {
      arrivi.delete(id);
      clearTimeout(arrivo.timer);
      if (arrivo.buffer) risolvi(arrivo.buffer); else rifiuta();
      return true;
    }
    if (attese.has(id)) return false;
    const timer = setTimeout(() => {
      attese.delete(id);
      rifiuta();
    }, ATTESA_MS);
    attese.set(id, { risolvi, rifiuta, timer });
    return true;
  }

  function deposita(byte) {
    if (!(byte instanceof ArrayBuffer || ArrayBuffer.isView(byte))) return null;
    const cifre = casuali(new Uint8Array(16));
    let id = '';
    for (const c of cifre) id += (c < 16 ? '0' : '') + c.toString(16);
    depositi.set(id, byte);
    return id;
  }

  function lascia(id) {
    depositi.delete(String(id));
  }

  // The deposit `id` into the shell's buffer, exactly; a deposit gone, detached or resized since
  // the call named it is not written.
  function riempi(id, buffer) {
    let esito = '';
    const byte = depositi.get(id);
    depositi.delete(id);
    try {
      if (!byte) {
        esito = PROTOCOLLO.ERRORE_DEPOSITO_SCONOSCIUTO;
      } else {
        const sorgente = byte instanceof ArrayBuffer ? new Uint8Array(byte)
          : new Uint8Array(byte.buffer, byte.byteOffset, byte.byteLength);
        if (!buffer || sorgente.byteLength !== buffer.byteLength) esito = PROTOCOLLO.ERRORE_DEPOSITO_CAMBIATO;
        else new Uint8Array(buffer).set(sorgente);
      }
    } catch (_) {
      esito = PROTOCOLLO.ERRORE_DEPOSITO_CAMBIATO;
    }
    if (buffer) rilascia(buffer);
    invia({
      [PROTOCOLLO.MESSAGGIO_DEPOSITO]: id,
      [PROTOCOLLO.MESSAGGIO_ESITO]: esito,
      [PROTOCOLLO.MESSAGGIO_FIRMA]: FIRMA,
    });
  }

  async function consegna(id, maniglia) {
    let file = null;
    try {
      if (maniglia && prendiFile) file = await Reflect.apply(prendiFile, maniglia, []);
    } catch (_) {
      file = null;
    }
    if (alFile) alFile(id, file instanceof File ? file : null);
  }

  ascolta('sharedbufferreceived', (e) => {
    const dati = e.additionalData;
    if (!dati || typeof dati !== 'object') return;
    let buffer = null;
    try {
      buffer = e.getBuffer();
    } catch (_) {
      buffer = null;
    }
    const deposito = dati[PROTOCOLLO.MESSAGGIO_DEPOSITO];
    const lettura = dati[PROTOCOLLO.MESSAGGIO_LETTURA];
    if (typeof deposito === 'string') riempi(deposito, buffer);
    else if (typeof lettura === 'string') arrivato(lettura, buffer);
  });
  ascolta('message', (e) => {
    const dati = e.data;
    if (!dati || typeof dati !== 'object') return;
    const mancata = dati[PROTOCOLLO.MESSAGGIO_MANCATA];
    const scarta = dati[PROTOCOLLO.MESSAGGIO_SCARTA];
    const consegnata = dati[PROTOCOLLO.MESSAGGIO_CONSEGNA];
    if (typeof mancata === 'string') arrivato(mancata, null);
    else if (typeof scarta === 'string') lascia(scarta);
    else if (typeof consegnata === 'string') consegna(consegnata, e.additionalObjects && e.additionalObjects[0]);
  });

  const disco = {
    [PROTOCOLLO.DISCO_ATTENDI]: attendi,
    [PROTOCOLLO.DISCO_DEPOSITA]: deposita,
    [PROTOCOLLO.DISCO_LASCIA]: lascia,
    [PROTOCOLLO.DISCO_CONSEGNE](fn) {
      if (typeof fn === 'function' && !alFile) alFile = fn;
    },
  };
  Object.defineProperty(window, PROTOCOLLO.GLOBALE_DISCO, { value: disco, configurable: true });
})();
