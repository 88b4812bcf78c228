// Helpers every other file uses: the shell's invocation function, the viewer's log and notices,
// the language, the document.

function suOrigineLocale() {
  try {
    // The shell's own scheme, or the host under which a web view that maps custom schemes onto
    // http serves it.
    return window.location.protocol === PROTOCOLLO.SCHEMA_RISORSE + ':' ||
      window.location.hostname === PROTOCOLLO.SCHEMA_RISORSE + '.' + PROTOCOLLO.HOST_SCHEMI;
  } catch (e) {
    return false;
  }
}

function invoca(cmd, args, opzioni) {
  try {
    var ipc = window[PROTOCOLLO.GLOBALE_INVOCAZIONE];
    if (!ipc || typeof ipc.invoca !== 'function') return Promise.reject(new Error('ipc assente'));
    return Promise.resolve(ipc.invoca(cmd, args || {}, opzioni));
  } catch (e) {
    return Promise.reject(e);
  }
}

// The options of a raw-body call with one request header.
function conIntestazione(nome, valore) {
  var intestazioni = {};
  intestazioni[nome] = valore;
  return { headers: intestazioni };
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
