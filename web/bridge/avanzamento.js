// The progress watcher (shell only): the page's loading bar and busy buttons, told to the shell
// on every change so that it can show them on the launcher and tell the end of a long computation.

var AVANZAMENTO_OGNI_MS = 500;
var CALCOLO_LUNGO_MS = 4000;
var avanzamentoUltimo = ''; // the last state key sent
var avanzamentoInizio = 0; // when the current busy period began, 0 when idle

// What the page shows now: busy or not, and the percentage of its loading bar if it has one.
function leggiAvanzamento() {
  var barra = document.getElementById('progress-container');
  var visibile = !!barra && barra.style.display !== 'none' && barra.offsetParent !== null;
  var percento = null;
  if (visibile) {
    var pct = document.getElementById('progress-pct');
    var cifre = pct ? /\d+/.exec(pct.textContent || '') : null;
    if (cifre) percento = Math.min(100, Number(cifre[0]));
  }
  return { occupato: visibile || !!document.querySelector('.computing'), percento: percento };
}

function giroAvanzamento() {
  var letto = leggiAvanzamento();
  var stato = !letto.occupato ? 'nessuno' : letto.percento !== null ? 'percento' : 'indeterminato';
  var valore = stato === 'percento' ? letto.percento : null;
  var adesso = Date.now();
  var finito = false;
  if (letto.occupato && !avanzamentoInizio) avanzamentoInizio = adesso;
  else if (!letto.occupato && avanzamentoInizio) {
    finito = adesso - avanzamentoInizio > CALCOLO_LUNGO_MS;
    avanzamentoInizio = 0;
  }
  var chiave = stato + '|' + (valore === null ? '' : valore);
  if (chiave === avanzamentoUltimo && !finito) return;
  avanzamentoUltimo = chiave;
  invoca('avanzamento', { stato: stato, valore: valore, finito: finito }).then(null, function () {});
}

// Reads the page's progress every 500 ms for the life of the page and tells the shell each
// change; the first reading is always sent.
function sorvegliaAvanzamento() {
  function giro() {
    try {
      giroAvanzamento();
    } catch (e) {
      // a page without a body yet, or odd elements: the next round tries again
    }
  }
  giro();
  setInterval(giro, AVANZAMENTO_OGNI_MS);
}
