// The installed web app: files from the launch queue.

function armaLaunchQueue() {
  try {
    var coda = window.launchQueue;
    if (!coda || typeof coda.setConsumer !== 'function') return;
    coda.setConsumer(function (lancio) {
      try {
        var maniglie = lancio && lancio.files;
        if (!maniglie || !maniglie.length) return;
        segnaAperturaNativa();
        var maniglia = maniglie[maniglie.length - 1];
        Promise.resolve()
          .then(function () {
            return maniglia.getFile();
          })
          .then(
            function (file) {
              log('file dalla PWA', { nome: file.name, byte: file.size, runtime: RUNTIME_PWA });
              quandoPronto(function () {
                apri(file);
              });
            },
            function () {
              // a file that cannot be read is not opened
            }
          );
      } catch (e) {
        // a launch the browser describes oddly is ignored
      }
    });
  } catch (e) {
    // no launch queue
  }
}

function riprendereSiPuo(cb) {
  function rispondi(si) {
    try {
      cb(si);
    } catch (e) {
      // the viewer's own failure
    }
  }
  if (guscio) rispondi(false);
  else if (standalone) {
    setTimeout(function () {
      rispondi(!aperturaNativa);
    }, 800);
  } else rispondi(!aperturaNativa);
}
