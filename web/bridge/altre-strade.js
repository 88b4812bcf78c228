// Tells the shell about models that came by another road (dropped, the viewer's own button).

function avvolgiHandleFile() {
  var originale = window.handleFile;
  if (typeof originale !== 'function' || originale.__ponte) return;
  var involucro = function () {
    if (!daPonte) invoca('nessun_percorso').then(null, function () {});
    return originale.apply(this, arguments);
  };
  involucro.__ponte = true;
  window.handleFile = involucro;
}
