// Startup page: asks the shell whether the viewer's server answers and, if so, to take the window
// to the hosted viewer; otherwise shows "Connessione Assente" with "Riprova". The page calls only
// verifica_connessione and apri_viewer; the viewer's address is the shell's business.
(function () {
  'use strict';

  var TESTI = {
    it: {
      attesa: 'Connessione in corso…',
      titolo: 'Connessione Assente',
      nota: 'Verifica la connessione Internet e riprova.',
      riprova: 'Riprova',
      verifica: 'Verifica in corso…'
    },
    en: {
      attesa: 'Connecting…',
      titolo: 'No Connection',
      nota: 'Check your Internet connection and try again.',
      riprova: 'Try again',
      verifica: 'Checking…'
    },
    de: {
      attesa: 'Verbindung wird hergestellt…',
      titolo: 'Keine Verbindung',
      nota: 'Prüfen Sie die Internetverbindung und versuchen Sie es erneut.',
      riprova: 'Erneut versuchen',
      verifica: 'Wird geprüft…'
    },
    fr: {
      attesa: 'Connexion en cours…',
      titolo: 'Connexion absente',
      nota: 'Vérifiez la connexion Internet et réessayez.',
      riprova: 'Réessayer',
      verifica: 'Vérification…'
    }
  };

  var lingua = String(navigator.language || 'it').slice(0, 2).toLowerCase();
  var conRiga = Object.prototype.hasOwnProperty.call(TESTI, lingua);
  var testi = conRiga ? TESTI[lingua] : TESTI.it;
  document.documentElement.lang = conRiga ? lingua : 'it';

  var conChiave = document.querySelectorAll('[data-t]');
  for (var i = 0; i < conChiave.length; i++) {
    var chiave = conChiave[i].getAttribute('data-t');
    if (Object.prototype.hasOwnProperty.call(testi, chiave)) conChiave[i].textContent = testi[chiave];
  }

  var attesa = document.getElementById('attesa');
  var assente = document.getElementById('assente');
  var pulsante = document.getElementById('riprova');
  var inCorso = false;

  function invoca(comando) {
    try {
      var ipc = window.__TARNO_IPC__;
      if (!ipc || typeof ipc.invoca !== 'function') return Promise.reject(new Error('ipc'));
      return Promise.resolve(ipc.invoca(comando));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function mostraAssente() {
    attesa.hidden = true;
    assente.hidden = false;
    pulsante.disabled = false;
    pulsante.textContent = testi.riprova;
  }

  function prova() {
    if (inCorso) return;
    inCorso = true;
    pulsante.disabled = true;
    pulsante.textContent = testi.verifica;
    invoca('verifica_connessione')
      .then(function (sano) {
        if (!sano) throw new Error('assente');
        return invoca('apri_viewer');
      })
      .then(
        function () {
          inCorso = false; // the window is leaving this page
        },
        function () {
          inCorso = false;
          mostraAssente();
        }
      );
  }

  // apri_viewer answers once the navigation has started; when the viewer then fails to load
  // (its server gone meanwhile, a TLS error, a refused redirect) the shell tells this page, which
  // stays on screen, and the attempt counts as failed.
  window.addEventListener('tarno-visore-non-caricato', function () {
    inCorso = false;
    mostraAssente();
  });

  pulsante.addEventListener('click', prova);
  window.addEventListener('online', function () {
    if (!assente.hidden) prova();
  });

  // Brought back by a shell whose engine had already replaced this page when the viewer failed to
  // load: the attempt counts as failed, and none starts by itself (a reload starts one).
  if (location.hash === '#visore-non-caricato') {
    history.replaceState(null, '', location.pathname + location.search);
    mostraAssente();
  } else {
    prova();
  }
})();
