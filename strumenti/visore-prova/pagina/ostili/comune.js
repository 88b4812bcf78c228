// Shared by the hostile pages: records events at this page's own origin, as the viewer page does.
window.Ostile = (function () {
  'use strict';
  const parametri = new URLSearchParams(location.search);
  function registra(evento) {
    const corpo = JSON.stringify(Object.assign({ origine: location.origin, pagina: location.pathname }, evento));
    return fetch('/__prova/evento', {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: corpo, keepalive: true, cache: 'no-store',
    }).catch(() => { try { navigator.sendBeacon('/__prova/evento', corpo); } catch (e) { /* nothing else */ } });
  }
  // A command call that never throws: "status N: body" or "errore: message".
  async function chiama(comando, init) {
    try {
      const r = await fetch('ipc://localhost/' + comando, Object.assign({ method: 'POST', cache: 'no-store' }, init));
      let testo = '';
      try { testo = await r.text(); } catch (e) { testo = '(corpo illeggibile)'; }
      return 'status ' + r.status + ': ' + testo.slice(0, 200);
    } catch (e) {
      return 'errore: ' + ((e && e.message) || e);
    }
  }
  const pausa = (ms) => new Promise((r) => setTimeout(r, ms));
  return Object.freeze({ registra, chiama, pausa, parametri });
})();
