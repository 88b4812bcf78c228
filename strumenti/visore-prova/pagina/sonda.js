// Calls every command of the desktop shell from this page's origin and records what each answered,
// so the end-to-end tests can see which origins the shell admits. Bodies are plain strings only.
(function () {
  'use strict';

  const COMANDI = [
    'apri_recente', 'apri_viewer', 'avanzamento', 'cache_leggi', 'cache_scrivi', 'contenuto_file',
    'file_in_attesa', 'nessun_percorso', 'recenti_elenco', 'salva_modello', 'verifica_connessione',
    'File_In_Attesa',
  ];
  const ATTESA_MS = 5000;

  function registra(evento) {
    const corpo = JSON.stringify(evento);
    return window.fetch('/__prova/evento', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: corpo,
      keepalive: true,
      cache: 'no-store',
    }).catch(() => {
      try { navigator.sendBeacon('/__prova/evento', corpo); } catch (e) { /* nothing else */ }
    });
  }

  function mostra(testo) {
    const li = document.createElement('li');
    li.textContent = testo;
    document.getElementById('esiti').appendChild(li);
  }

  async function prova(cmd) {
    const controllo = typeof AbortController === 'function' ? new AbortController() : null;
    const timer = controllo ? setTimeout(() => controllo.abort(), ATTESA_MS) : 0;
    let esito;
    try {
      const risposta = await window.fetch('ipc://localhost/' + cmd, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: '{}',
        signal: controllo ? controllo.signal : undefined,
      });
      let testo = '';
      try { testo = await risposta.text(); } catch (e) { testo = '(corpo illeggibile)'; }
      esito = 'status ' + risposta.status + ': ' + testo.slice(0, 300);
    } catch (e) {
      esito = 'errore: ' + ((e && e.message) || e);
    } finally {
      clearTimeout(timer);
    }
    mostra(cmd + ' → ' + esito);
    await registra({ tipo: 'sonda', origine: location.origin, cmd, esito });
  }

  // What this page and a worker of its origin can reach of the shell's functions in the page's
  // process: the global it offers, the top document's copy, and a write naming a made-up deposit.
  function lavoratore() {
    const codice = `(async () => {
      let scrivi;
      try {
        const r = await fetch('ipc://localhost/cache_scrivi', { method: 'POST', headers: {
          'content-type': 'application/x-tarno-deposito', 'tarno-deposito': '${'a'.repeat(32)}',
          'tarno-byte': '3', 'tarno-chiave': 'sonda' } });
        scrivi = 'status ' + r.status + ': ' + (await r.text()).slice(0, 100);
      } catch (e) { scrivi = 'errore: ' + ((e && e.message) || e); }
      postMessage({ globale: typeof self.__TARNO_DISCO__, ipc: typeof self.__TARNO_IPC__, scrivi });
    })();`;
    return new Promise((risolvi) => {
      let w;
      try {
        w = new Worker(URL.createObjectURL(new Blob([codice], { type: 'text/javascript' })));
      } catch (e) {
        risolvi({ errore: String((e && e.message) || e) });
        return;
      }
      const timer = setTimeout(() => risolvi({ errore: 'nessuna risposta' }), ATTESA_MS);
      w.onmessage = (m) => { clearTimeout(timer); risolvi(m.data); };
      w.onerror = (e) => { clearTimeout(timer); risolvi({ errore: String(e.message || e) }); };
    });
  }

  async function disco() {
    let alto;
    try { alto = typeof window.top.__TARNO_DISCO__; } catch (e) { alto = 'negato'; }
    await registra({
      tipo: 'sonda-disco', origine: location.origin, globale: typeof window.__TARNO_DISCO__, alto,
      lavoratore: await lavoratore(),
    });
  }

  Promise.all(COMANDI.map(prova).concat([disco()])).then(() => {
    document.getElementById('stato').textContent = 'finita';
    return registra({ tipo: 'sonda-fine', origine: location.origin, comandi: COMANDI.length });
  });
})();
