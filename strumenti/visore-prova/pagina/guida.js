// Records that the help page was shown, and where.
(function () {
  'use strict';
  const corpo = JSON.stringify({
    tipo: 'guida',
    indirizzo: location.href,
    guscio: window.__TARNO_GUSCIO__ || null,
    ponte: !!window.TarnoPonte,
  });
  try {
    window.fetch('/__prova/evento', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: corpo,
      keepalive: true,
      cache: 'no-store',
    }).catch(() => {});
  } catch (e) { /* nothing to do */ }
})();
