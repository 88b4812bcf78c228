// Connection watch: the veil over the viewer while the server cannot be reached.

var sorveglia = !!guscio || standalone;
var velo = null;
var veloPulsante = null;
var veloTitolo = null;
var veloNota = null;
var sondando = false;
var sospettoTimer = null;

var STILE_VELO =
  '#tarno-connessione{position:fixed;inset:0;z-index:2147483646;display:none;place-items:center;' +
  'background:var(--tarno-neutral-50);color:var(--tarno-neutral-950);font:inherit}' +
  '#tarno-connessione.aperto{display:grid}' +
  '#tarno-connessione .tn-scheda{box-sizing:border-box;width:min(440px,calc(100vw - 32px));' +
  'background:var(--tarno-surface-overlay);border:1px solid var(--tarno-border-control);' +
  'padding:40px 32px;display:flex;flex-direction:column;align-items:flex-start;gap:8px}' +
  '#tarno-connessione h2{font-size:24px;font-weight:500;margin:0}' +
  '#tarno-connessione p{font-size:15px;line-height:1.45;color:var(--tarno-neutral-600);margin:0}' +
  '#tarno-connessione button{margin:16px 0 0;min-height:40px;padding:0 24px;font:inherit;font-size:15px;' +
  'color:var(--tarno-text-on-identity);background:var(--tarno-identity);border:0;border-radius:4px;' +
  'cursor:pointer}' +
  '#tarno-connessione button:hover{background:var(--tarno-identity-hover)}' +
  '#tarno-connessione button:disabled{opacity:.6;cursor:default;background:var(--tarno-identity)}';

function veloAperto() {
  return !!velo && velo.classList.contains('aperto');
}

// Resolves true when the server's health endpoint answers "ok"; never rejects.
function sonda() {
  return new Promise(function (risolvi) {
    var finito = false;
    var timer = null;
    function fine(sano) {
      if (finito) return;
      finito = true;
      clearTimeout(timer);
      risolvi(sano);
    }
    try {
      if (!fetchOriginale) {
        fine(navigator.onLine !== false);
        return;
      }
      var controllo = null;
      try {
        controllo = typeof AbortController === 'function' ? new AbortController() : null;
      } catch (e) {
        controllo = null;
      }
      // A probe that hangs counts as down; without an abort controller it still ends.
      timer = setTimeout(function () {
        try {
          if (controllo) controllo.abort();
        } catch (e) {
          // ended below anyway
        }
        fine(false);
      }, 6000);
      var base = '';
      try {
        base = (window.FileHandler && window.FileHandler.SERVER_URL) || '';
      } catch (e) {
        base = '';
      }
      var opzioni = { cache: 'no-store' };
      if (controllo) opzioni.signal = controllo.signal;
      Promise.resolve()
        .then(function () {
          return fetchOriginale.call(window, base + '/api/health', opzioni);
        })
        .then(function (risposta) {
          if (!risposta.ok) return false;
          return risposta.json().then(function (corpo) {
            return !!corpo && corpo.status === 'ok';
          });
        })
        .then(
          function (sano) {
            fine(sano === true);
          },
          function () {
            fine(false);
          }
        );
    } catch (e) {
      fine(false);
    }
  });
}

function sospetta() {
  if (!sorveglia || sondando || veloAperto()) return;
  clearTimeout(sospettoTimer);
  sospettoTimer = setTimeout(function () {
    sospettoTimer = null;
    if (sondando || veloAperto()) return;
    sondando = true;
    sonda().then(function (sano) {
      sondando = false;
      if (!sano) mostraVelo();
    });
  }, 300);
}

function costruisciVelo() {
  var stile = document.createElement('style');
  stile.textContent = STILE_VELO;
  (document.head || document.documentElement).appendChild(stile);

  velo = document.createElement('div');
  velo.id = 'tarno-connessione';
  velo.setAttribute('role', 'alertdialog');
  velo.setAttribute('aria-modal', 'true');
  velo.setAttribute('aria-labelledby', 'tarno-connessione-titolo');
  var scheda = document.createElement('div');
  scheda.className = 'tn-scheda';
  veloTitolo = document.createElement('h2');
  veloTitolo.id = 'tarno-connessione-titolo';
  veloNota = document.createElement('p');
  veloPulsante = document.createElement('button');
  veloPulsante.type = 'button';
  veloPulsante.addEventListener('click', function () {
    riprova();
  });
  scheda.appendChild(veloTitolo);
  scheda.appendChild(veloNota);
  scheda.appendChild(veloPulsante);
  velo.appendChild(scheda);
  document.body.appendChild(velo);
}

function scriviVelo(inVerifica) {
  if (!velo) return;
  var t = testi();
  veloTitolo.textContent = t.titolo;
  veloNota.textContent = t.nota;
  veloPulsante.textContent = inVerifica ? t.verifica : t.riprova;
  veloPulsante.disabled = !!inVerifica;
}

function mostraVelo() {
  try {
    if (!document.body) return;
    if (!velo) costruisciVelo();
    if (!velo.isConnected) document.body.appendChild(velo);
    if (veloAperto()) return;
    // A price that can no longer be confirmed is not left on screen.
    try {
      if (typeof window._qaFerma === 'function') window._qaFerma();
    } catch (e) {
      // the viewer's own failure
    }
    try {
      var prezzo = document.getElementById('quota-prezzo');
      if (prezzo) {
        prezzo.style.display = 'none';
        prezzo.textContent = '';
      }
    } catch (e) {
      // no price line
    }
    scriviVelo(false);
    velo.classList.add('aperto');
    try {
      veloPulsante.focus();
    } catch (e) {
      // focus is a courtesy
    }
    log('connessione assente', {});
  } catch (e) {
    // no veil on a page that cannot hold one
  }
}

function nascondiVelo() {
  try {
    if (!veloAperto()) return;
    velo.classList.remove('aperto');
    log('connessione tornata', {});
    // The old price is never put back: ask for a new one.
    try {
      if (window.App && window.App.modelAnalysis && typeof window.chiediQuotazione === 'function') {
        window.chiediQuotazione();
      }
    } catch (e) {
      // the viewer's own failure
    }
  } catch (e) {
    // nothing to hide
  }
}

function riprova() {
  if (sondando) return Promise.resolve();
  sondando = true;
  scriviVelo(true);
  return sonda().then(function (sano) {
    sondando = false;
    if (sano) nascondiVelo();
    else scriviVelo(false);
  });
}

function armaSorveglianza() {
  if (!sorveglia) return;
  window.addEventListener('offline', function () {
    sospetta();
  });
  window.addEventListener('online', function () {
    if (veloAperto()) riprova();
  });
  if (fetchOriginale) {
    window.fetch = function () {
      var promessa = fetchOriginale.apply(this, arguments);
      return promessa.then(null, function (err) {
        if (!(err && err.name === 'AbortError')) sospetta();
        throw err;
      });
    };
  }
  var XHR = window.XMLHttpRequest;
  if (XHR && XHR.prototype && typeof XHR.prototype.send === 'function') {
    var sendOriginale = XHR.prototype.send;
    XHR.prototype.send = function () {
      try {
        this.addEventListener('error', sospetta);
      } catch (e) {
        // the request goes out unwatched
      }
      return sendOriginale.apply(this, arguments);
    };
  }
}
