// Native opening: the shell's pending files pulled one at a time and handed to handleFile.

function apri(file) {
  try {
    if (typeof window.setModelSource === 'function') window.setModelSource(true);
  } catch (e) {
    // the viewer's bookkeeping is not worth losing the file for
  }
  daPonte = true;
  try {
    return window.handleFile(file);
  } finally {
    daPonte = false;
  }
}

// The shell may answer a File whose bytes are already in this page's memory: its own
// arrayBuffer() gives them once. The viewer's File, built from it as always, hands its first
// arrayBuffer() on to it, so that the viewer gets those bytes without another copy; any later
// call, and every other way of reading the File, is the File's own.
function primaLetturaDa(file, dati) {
  try {
    if (!(dati instanceof Blob) || !Object.prototype.hasOwnProperty.call(dati, 'arrayBuffer')) return;
    var propria = file.arrayBuffer;
    var usata = false;
    Object.defineProperty(file, 'arrayBuffer', {
      value: function arrayBuffer() {
        if (this === file && !usata) {
          usata = true;
          return dati.arrayBuffer();
        }
        return propria.apply(this, arguments);
      },
      writable: true,
      configurable: true
    });
  } catch (e) {
    // the File reads from disk, as always
  }
}

// Pulls the shell's pending files one at a time until it answers that nothing waits.
function ritiraFile() {
  if (!guscio) return;
  if (ritirando) {
    ancora = true;
    return;
  }
  ritirando = true;
  ancora = false;
  var aperto = false;
  invoca('file_in_attesa')
    .then(function (voce) {
      if (!voce) {
        togliInArrivo();
        return;
      }
      segnaAperturaNativa();
      log('file dal sistema operativo', { nome: voce.nome, byte: voce.byte, runtime: RUNTIME_GUSCIO });
      var inizio = Date.now();
      // The bytes come as an ArrayBuffer, or a large file as a File the engine reads from
      // disk; either makes the same File below, and the disk one is not copied by it.
      return invoca('contenuto_file', { gettone: voce.gettone }).then(function (dati) {
        var byte = typeof dati.byteLength === 'number' ? dati.byteLength : dati.size;
        log('file ritirato dal guscio', { byte: byte, ms: Date.now() - inizio });
        var file = new File([dati], voce.nome, {
          type: 'application/octet-stream',
          lastModified: Date.now()
        });
        primaLetturaDa(file, dati);
        apri(file);
        if (voce.azione === 'quota') premiQuota(voce.nome);
        aperto = true;
      });
    })
    .then(null, function (err) {
      togliInArrivo();
      var messaggio = testoErrore(err);
      log('file dal sistema operativo non ritirato', { motivo: messaggio.slice(0, 80) });
      if (messaggio.indexOf(PROTOCOLLO.ERRORE_TROPPO_GRANDE) !== -1 && typeof window.showToast === 'function') {
        var testo = 'File troppo grande';
        try {
          if (typeof window.t === 'function') {
            testo = window.t('viewer.errors.fileTooBig', { size: '> 1024', limit: 100 });
          }
        } catch (e) {
          testo = 'File troppo grande';
        }
        avviso(testo, 'error');
      }
    })
    .then(function () {
      ritirando = false;
      if (aperto || ancora) ritiraFile();
    });
}
