// The ready queue: work that waits until the viewer has loaded and handleFile exists.

function segnaPronto() {
  if (pronto || typeof window.handleFile !== 'function') return;
  pronto = true;
  var coda = inAttesaDiPronto;
  inAttesaDiPronto = [];
  for (var i = 0; i < coda.length; i++) {
    try {
      coda[i]();
    } catch (e) {
      // one failure does not stop the rest
    }
  }
}

function quandoPronto(fn) {
  if (!pronto) {
    inAttesaDiPronto.push(fn);
    return;
  }
  try {
    fn();
  } catch (e) {
    // already logged where it matters
  }
}

function armaPronto() {
  try {
    if (document.readyState === 'complete') {
      setTimeout(segnaPronto, 0);
    } else {
      window.addEventListener('load', function () {
        setTimeout(segnaPronto, 0);
      });
    }
  } catch (e) {
    // without a window event there is no readiness
  }
}
