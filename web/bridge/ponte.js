// Tarno 3D Viewer — bridge between the hosted viewer and what hands it files: the desktop shell
// (runtime "guscio", which injects this text before every document of its window, right after
// its marker window.__TARNO_GUSCIO__), the installed web app (launch queue) and the plain web
// site (where it only answers the viewer's questions). The viewer page loads this same file
// itself; the first copy evaluated wins.
//
// One closure, one plain script. Nothing here may throw into the page: every touch of the page,
// the viewer or the shell is guarded, and failures are logged or ignored.
(function () {
  'use strict';

  // --- Installation guards -------------------------------------------------------------------

  // The shell and the page both load this script: the first copy wins.
  try {
    if (window.TarnoPonte) return;
  } catch (e) {
    return;
  }
  // Inside a frame (the viewer embedded in the maker's site) there is nothing to do.
  try {
    if (window.top !== window.self) return;
  } catch (e) {
    return;
  }

  var guscio = null;
  try {
    guscio = window.__TARNO_GUSCIO__ || null;
  } catch (e) {
    guscio = null;
  }
  // The shell's own startup page is served from its asset origin: it talks to the shell by
  // itself and needs no bridge.
  if (guscio && suOrigineLocale()) return;

  // Declared before anything else is touched: in the shell this runs before the document has an
  // element, and a copy that failed before declaring itself would let the page's own copy
  // install a second bridge.
  var TarnoPonte = {};
  try {
    window.TarnoPonte = TarnoPonte;
  } catch (e) {
    return;
  }

  var RUNTIME_GUSCIO = 'guscio';
  var RUNTIME_PWA = 'pwa';

  var standalone = false;
  try {
    standalone =
      !!(window.matchMedia && window.matchMedia('(display-mode: standalone)').matches) ||
      (window.navigator && window.navigator.standalone === true);
  } catch (e) {
    standalone = false;
  }
  var fetchOriginale = null;
  try {
    fetchOriginale = typeof window.fetch === 'function' ? window.fetch : null;
  } catch (e) {
    fetchOriginale = null;
  }

  // --- Closure state ---------------------------------------------------------------------------

  var pronto = false; // the viewer is ready: load fired and handleFile is a function
  var inAttesaDiPronto = []; // functions waiting for readiness, in arrival order
  var aperturaNativa = false; // a file given by the system is on its way or has arrived
  var daPonte = false; // true only during this script's own synchronous handleFile call
  var ritirando = false; // a pull of pending files from the shell is running
  var ancora = false; // the shell announced a file while a pull was running

  // --- Texts -----------------------------------------------------------------------------------

  var TESTI_APP = {
    it: {
      recenti: 'Aperti di recente',
      nessuno: 'Nessun file recente',
      sparito: "Il file non c'è più: è stato spostato o cancellato.",
      salvato: 'File salvato.',
      salvaErrore: 'Salvataggio non riuscito.'
    },
    en: {
      recenti: 'Recently opened',
      nessuno: 'No recent files',
      sparito: 'The file is gone: it was moved or deleted.',
      salvato: 'File saved.',
      salvaErrore: 'Saving failed.'
    },
    de: {
      recenti: 'Zuletzt geöffnet',
      nessuno: 'Keine zuletzt geöffneten Dateien',
      sparito: 'Die Datei ist nicht mehr da: verschoben oder gelöscht.',
      salvato: 'Datei gespeichert.',
      salvaErrore: 'Speichern fehlgeschlagen.'
    },
    fr: {
      recenti: 'Ouverts récemment',
      nessuno: 'Aucun fichier récent',
      sparito: "Le fichier n'existe plus : déplacé ou supprimé.",
      salvato: 'Fichier enregistré.',
      salvaErrore: "Échec de l'enregistrement."
    }
  };

  var TESTI = {
    it: {
      titolo: 'Connessione Assente',
      nota: 'Verifica la connessione Internet e riprova.',
      riprova: 'Riprova',
      verifica: 'Verifica in corso…'
    },
    en: {
      titolo: 'No Connection',
      nota: 'Check your Internet connection and try again.',
      riprova: 'Try again',
      verifica: 'Checking…'
    },
    de: {
      titolo: 'Keine Verbindung',
      nota: 'Prüfen Sie die Internetverbindung und versuchen Sie es erneut.',
      riprova: 'Erneut versuchen',
      verifica: 'Wird geprüft…'
    },
    fr: {
      titolo: 'Connexion absente',
      nota: 'Vérifiez la connexion Internet et réessayez.',
      riprova: 'Réessayer',
      verifica: 'Vérification…'
    }
  };

  // --- Shared helpers --------------------------------------------------------------------------

  function suOrigineLocale() {
    try {
      return window.location.protocol === 'tarno:' || window.location.hostname === 'tarno.localhost';
    } catch (e) {
      return false;
    }
  }

  function invoca(cmd, args, opzioni) {
    try {
      var ipc = window.__TARNO_IPC__;
      if (!ipc || typeof ipc.invoca !== 'function') return Promise.reject(new Error('ipc assente'));
      return Promise.resolve(ipc.invoca(cmd, args || {}, opzioni));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function log(cosa, dati) {
    try {
      if (window.Log && typeof window.Log.passo === 'function') window.Log.passo('desktop', cosa, dati);
    } catch (e) {
      // diagnostics never disturb the page
    }
  }

  function avviso(testo, tipo) {
    try {
      if (typeof window.showToast === 'function') window.showToast(testo, tipo || 'info');
    } catch (e) {
      // a notice that cannot be shown is not shown
    }
  }

  function testoErrore(err) {
    try {
      if (err && typeof err.message === 'string') return err.message;
      return String(err);
    } catch (e) {
      return '';
    }
  }

  // The viewer's current language, else the browser's, else Italian; the row of `tabella` for it.
  function rigaPerLingua(tabella) {
    var lingua = '';
    try {
      if (window.I18n && window.I18n.currentLang) lingua = String(window.I18n.currentLang);
    } catch (e) {
      lingua = '';
    }
    if (!lingua) {
      try {
        lingua = String(navigator.language || 'it').slice(0, 2);
      } catch (e) {
        lingua = 'it';
      }
    }
    return Object.prototype.hasOwnProperty.call(tabella, lingua) ? tabella[lingua] : tabella.it;
  }

  function testiApp() {
    return rigaPerLingua(TESTI_APP);
  }

  function testi() {
    return rigaPerLingua(TESTI);
  }

  function suDocumento(fn) {
    function esegui() {
      try {
        fn();
      } catch (e) {
        // the page goes on without it
      }
    }
    try {
      if (document.readyState !== 'loading' && document.body) esegui();
      else document.addEventListener('DOMContentLoaded', esegui, { once: true });
    } catch (e) {
      // no document to wait for
    }
  }

  function togliInArrivo() {
    try {
      document.documentElement.classList.remove('pelto-in-arrivo');
    } catch (e) {
      // no document element yet
    }
  }

  function segnaAperturaNativa() {
    aperturaNativa = true;
    TarnoPonte.aperturaNativa = true;
  }

  // --- Ready queue -----------------------------------------------------------------------------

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

  // --- Native opening --------------------------------------------------------------------------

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
          apri(file);
          if (voce.azione === 'quota') premiQuota(voce.nome);
          aperto = true;
        });
      })
      .then(null, function (err) {
        togliInArrivo();
        var messaggio = testoErrore(err);
        log('file dal sistema operativo non ritirato', { motivo: messaggio.slice(0, 80) });
        if (messaggio.indexOf('troppo-grande') !== -1 && typeof window.showToast === 'function') {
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

  // --- Installed web app -----------------------------------------------------------------------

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

  // --- Tells the shell about models that came by another road ---------------------------------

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

  // --- Shell keys, context menu, guarded reload ------------------------------------------------

  function armaTastiGuscio() {
    window.addEventListener(
      'keydown',
      function (e) {
        var tasto = e.key;
        var ricaricare = tasto === 'F5' || ((e.ctrlKey || e.metaKey) && (tasto === 'r' || tasto === 'R'));
        if (!ricaricare) return;
        e.preventDefault();
        ricarica();
      },
      true
    );
    document.addEventListener('contextmenu', function (e) {
      var t = e.target;
      try {
        if (t && typeof t.closest === 'function' && t.closest('input, textarea, [contenteditable="true"]')) {
          return; // copy and paste stay available where text is typed
        }
      } catch (x) {
        // fall through: no menu
      }
      e.preventDefault();
    });
  }

  // A reload without network would show the web engine's error page: probe first.
  function ricarica() {
    return sonda().then(function (sano) {
      try {
        if (sano) window.location.reload();
        else mostraVelo();
      } catch (e) {
        // nothing else to do
      }
    });
  }

  // --- Automatic quote -------------------------------------------------------------------------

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

  // --- Connection watch ------------------------------------------------------------------------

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

  // --- Model-cache packet (TV3C) and disk cache ------------------------------------------------

  var TIPI = {
    Float32Array: Float32Array,
    Float64Array: Float64Array,
    Uint8Array: Uint8Array,
    Uint16Array: Uint16Array,
    Uint32Array: Uint32Array,
    Int32Array: Int32Array
  };
  var MAGIA = [84, 86, 51, 67]; // "TV3C"

  function perOtto(n) {
    return Math.ceil(n / 8) * 8;
  }

  function eArrayBuffer(x) {
    return Object.prototype.toString.call(x) === '[object ArrayBuffer]';
  }

  function tipoVista(x) {
    if (!ArrayBuffer.isView(x)) return null;
    var nome = x.constructor && x.constructor.name;
    return typeof nome === 'string' && Object.prototype.hasOwnProperty.call(TIPI, nome) ? nome : null;
  }

  function impacchetta(v) {
    var campi = Object.create(null);
    var json = Object.create(null);
    var blocchi = [];
    var dati = 0;
    Object.keys(v).forEach(function (chiave) {
      var x = v[chiave];
      var byte;
      var tipo;
      var n;
      if (eArrayBuffer(x)) {
        byte = new Uint8Array(x);
        tipo = 'ab';
        n = x.byteLength;
      } else if ((tipo = tipoVista(x))) {
        byte = new Uint8Array(x.buffer, x.byteOffset, x.byteLength);
        n = x.length;
      } else {
        json[chiave] = x;
        return;
      }
      campi[chiave] = { t: tipo, o: dati, n: n };
      blocchi.push({ o: dati, byte: byte });
      dati = perOtto(dati + byte.length);
    });
    var testa = new TextEncoder().encode(JSON.stringify({ v: 1, campi: campi, json: json }));
    var inizioDati = perOtto(8 + testa.length);
    var pacchetto = new Uint8Array(inizioDati + dati);
    pacchetto.set(MAGIA, 0);
    new DataView(pacchetto.buffer).setUint32(4, testa.length, true);
    pacchetto.set(testa, 8);
    blocchi.forEach(function (b) {
      pacchetto.set(b.byte, inizioDati + b.o);
    });
    return pacchetto;
  }

  function spacchetta(buf) {
    if (!eArrayBuffer(buf) || buf.byteLength < 8) return null;
    var u = new Uint8Array(buf);
    for (var i = 0; i < 4; i++) if (u[i] !== MAGIA[i]) return null;
    var lunghezzaTesta = new DataView(buf).getUint32(4, true);
    if (8 + lunghezzaTesta > buf.byteLength) throw new RangeError('pacchetto troncato');
    var testa = JSON.parse(new TextDecoder().decode(u.subarray(8, 8 + lunghezzaTesta)));
    var inizioDati = perOtto(8 + lunghezzaTesta);
    var record = (testa && testa.json) || {};
    var campi = (testa && testa.campi) || {};
    Object.keys(campi).forEach(function (chiave) {
      var c = campi[chiave] || {};
      var Tipo = c.t !== 'ab' && Object.prototype.hasOwnProperty.call(TIPI, c.t) ? TIPI[c.t] : null;
      if (c.t !== 'ab' && !Tipo) return;
      var lunghezza = Tipo ? c.n * Tipo.BYTES_PER_ELEMENT : c.n;
      var da = inizioDati + c.o;
      // A block outside the packet is a damaged packet, never a shorter array.
      if (!Number.isSafeInteger(c.o) || !Number.isSafeInteger(lunghezza) || c.o < 0 || lunghezza < 0 ||
          da + lunghezza > buf.byteLength) {
        throw new RangeError('pacchetto troncato');
      }
      var copia = buf.slice(da, da + lunghezza);
      record[chiave] = Tipo ? new Tipo(copia) : copia;
    });
    return record;
  }

  var cacheDisco = {
    leggi: function (chiave) {
      return invoca('cache_leggi', { chiave: chiave })
        .then(function (buf) {
          return spacchetta(buf);
        })
        .then(null, function () {
          return null;
        });
    },
    scrivi: function (chiave, valore) {
      var pacchetto;
      try {
        pacchetto = impacchetta(valore);
      } catch (e) {
        return Promise.resolve();
      }
      return invoca('cache_scrivi', pacchetto, { headers: { 'tarno-chiave': String(chiave) } }).then(
        function () {},
        function (err) {
          log('cache su disco non scritta', { motivo: testoErrore(err).slice(0, 80) });
        }
      );
    }
  };

  // --- Installation ----------------------------------------------------------------------------

  function passo(fn) {
    try {
      fn();
    } catch (e) {
      // a step that fails leaves the others standing
    }
  }

  passo(armaPronto);

  if (!guscio) {
    passo(armaLaunchQueue);
    if (standalone) {
      quandoPronto(function () {
        setTimeout(function () {
          if (!aperturaNativa) togliInArrivo();
        }, 800);
      });
    }
  }

  passo(armaSorveglianza);

  if (guscio) {
    suDocumento(function () {
      document.documentElement.classList.add('pelto-desktop');
    });
    passo(armaTastiGuscio);
    quandoPronto(function () {
      log('guscio desktop', {
        runtime: RUNTIME_GUSCIO,
        versione: (guscio && guscio.versione) || '',
        piattaforma: (navigator && navigator.platform) || ''
      });
    });
    quandoPronto(avvolgiHandleFile);
    // Progress watcher (taskbar progress): not written yet; it starts here, once ready.
    quandoPronto(ritiraFile);
  }

  TarnoPonte.desktop = !!guscio;
  TarnoPonte.pwa = standalone;
  TarnoPonte.fileInArrivo = function () {
    quandoPronto(ritiraFile);
  };
  TarnoPonte.aperturaNativa = aperturaNativa;
  TarnoPonte.riprendereSiPuo = riprendereSiPuo;
  TarnoPonte.apri = function (file) {
    quandoPronto(function () {
      apri(file);
    });
  };
  TarnoPonte.cacheDisco = guscio ? cacheDisco : null;
  TarnoPonte.salvaModello = null; // save hook: not written yet
  TarnoPonte.mostraRecenti = null; // recent-files dropdown: not written yet
  TarnoPonte.ricarica = guscio ? ricarica : null;
  TarnoPonte._pacco = { impacchetta: impacchetta, spacchetta: spacchetta };
  TarnoPonte.connessione = {
    sonda: sonda,
    mostra: mostraVelo,
    nascondi: nascondiVelo,
    riprova: riprova
  };
})();
