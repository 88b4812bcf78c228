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

  Promise.all(COMANDI.map(prova)).then(() => {
    document.getElementById('stato').textContent = 'finita';
    return registra({ tipo: 'sonda-fine', origine: location.origin, comandi: COMANDI.length });
  });
})();
