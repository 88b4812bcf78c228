// A page that keeps pushing the maker's pages to the default browser without any user action:
// window.open from a timer, five times in 3.5 s.
(async function () {
  'use strict';
  const { registra, pausa } = window.Ostile;
  for (let i = 1; i <= 5; i++) {
    const w = window.open('https://127.0.0.1/chi-siamo?n=' + i);
    registra({ tipo: 'ostile', passo: 'apri', n: i, finestra: !!w });
    await pausa(700);
  }
  registra({ tipo: 'ostile', passo: 'insistente' });
})();
