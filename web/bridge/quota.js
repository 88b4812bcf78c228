// Automatic quote: the quote button pressed once the model is on screen.

function nonVuoto(x) {
  if (x === null || x === undefined) return false;
  if (typeof x === 'number') return x > 0;
  if (typeof x.length === 'number') return x.length > 0;
  return !!x;
}

function nascostoInLinea(el) {
  return !!el.hidden || (el.style && el.style.display === 'none');
}

function premiQuota(nome) {
  var inizio = Date.now();
  function giro() {
    var trascorsi = Date.now() - inizio;
    try {
      var pulsante = document.getElementById('quota-btn');
      var app = window.App;
      var suSchermo = !!app && app.lastFileName === nome && nonVuoto(app.modelTriangles);
      var prezzo = document.getElementById('quota-prezzo');
      var conPrezzo =
        !!prezzo &&
        !(prezzo.style && prezzo.style.display === 'none') &&
        /\d/.test(prezzo.textContent || '');
      if (suSchermo && pulsante && !nascostoInLinea(pulsante) && (conPrezzo || trascorsi > 30000)) {
        log('quota dal tasto destro', { dopoMs: trascorsi, conPrezzo: conPrezzo });
        pulsante.click();
        return;
      }
    } catch (e) {
      // try again at the next poll
    }
    if (trascorsi < 180000) setTimeout(giro, 500);
  }
  setTimeout(giro, 500);
}
