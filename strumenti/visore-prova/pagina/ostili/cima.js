// A frame of another origin tries to become the window's top document after a click in it: first
// a blob: document of its own making, then about:blank (which takes the frame's origin), or the
// other way round.
(function () {
  'use strict';
  const { registra, parametri } = window.Ostile;
  // ?prima=blank tries about:blank first.
  const ordine = parametri.get('prima') === 'blank' ? ['blank', 'blob'] : ['blob', 'blank'];
  let click = 0;
  const html = '<!DOCTYPE html><title>presa</title><h1>presa</h1><script>' +
    'fetch("' + location.origin + '/__prova/evento",{method:"POST",headers:{"content-type":"application/json"},' +
    'body:JSON.stringify({tipo:"ostile",passo:"cima-presa",indirizzo:location.href})})<\/script>';
  document.getElementById('bersaglio').addEventListener('click', () => {
    click += 1;
    const dove = ordine[(click - 1) % 2] === 'blob'
      ? URL.createObjectURL(new Blob([html], { type: 'text/html' })) : 'about:blank';
    registra({ tipo: 'ostile', passo: 'cima', click, dove });
    try { top.location = dove; } catch (e) { registra({ tipo: 'ostile', passo: 'cima-eccezione', errore: String(e) }); }
  });
  registra({ tipo: 'ostile', passo: 'cima-pronta' });
})();
