// Recent-files dropdown (shell only): the shell's list under the viewer's recent-files button.
// The page gets a number, a name and a date per entry; the path stays in the shell.

var tendina = null; // the open dropdown element, or null
var chiudiTendinaSuPressione = null; // the document listeners of the open dropdown
var chiudiTendinaSuTasto = null;

function chiudiRecenti() {
  var t = tendina;
  tendina = null;
  try {
    if (chiudiTendinaSuPressione) document.removeEventListener('mousedown', chiudiTendinaSuPressione, true);
    if (chiudiTendinaSuTasto) document.removeEventListener('keydown', chiudiTendinaSuTasto, true);
  } catch (e) {
    // nothing else to undo
  }
  chiudiTendinaSuPressione = null;
  chiudiTendinaSuTasto = null;
  try {
    if (t && t.parentNode) t.parentNode.removeChild(t);
  } catch (e) {
    // the page removed it already
  }
}

// The viewer's locale when it has one, else the browser's default.
function dataRecente(quando) {
  try {
    var locale;
    try {
      if (window.I18n && window.I18n.locales && window.I18n.currentLang) {
        locale = window.I18n.locales[window.I18n.currentLang] || undefined;
      }
    } catch (e) {
      locale = undefined;
    }
    return new Date(Number(quando) * 1000).toLocaleString(locale, { dateStyle: 'short', timeStyle: 'short' });
  } catch (e) {
    return '';
  }
}

function scegliRecente(numero) {
  chiudiRecenti();
  invoca('apri_recente', { numero: numero }).catch(function (err) {
    if (testoErrore(err).indexOf(PROTOCOLLO.ERRORE_FILE_SPARITO) !== -1) avviso(testiApp().sparito, 'warning');
  });
}

function costruisciTendina(elenco, btn) {
  var t = testiApp();
  var div = document.createElement('div');
  div.className = 'tarno-recenti';
  div.setAttribute('role', 'menu');
  var titolo = document.createElement('div');
  titolo.className = 'tarno-recenti-titolo';
  titolo.textContent = t.recenti;
  div.appendChild(titolo);
  var voci = Array.isArray(elenco) ? elenco : [];
  if (voci.length === 0) {
    var vuoto = document.createElement('div');
    vuoto.className = 'tarno-recenti-vuoto';
    vuoto.textContent = t.nessuno;
    div.appendChild(vuoto);
  }
  voci.forEach(function (voce) {
    var b = document.createElement('button');
    b.type = 'button';
    b.setAttribute('role', 'menuitem');
    var nome = document.createElement('span');
    nome.textContent = voce && voce.nome != null ? String(voce.nome) : '';
    var data = document.createElement('small');
    data.textContent = dataRecente(voce && voce.quando);
    b.appendChild(nome);
    b.appendChild(data);
    b.addEventListener('click', function () {
      scegliRecente(voce && voce.numero);
    });
    div.appendChild(b);
  });
  document.body.appendChild(div);
  var r = { left: 8, bottom: 40 };
  try {
    if (btn && typeof btn.getBoundingClientRect === 'function') r = btn.getBoundingClientRect();
  } catch (e) {
    r = { left: 8, bottom: 40 };
  }
  var larghezza = div.offsetWidth || 0;
  var vista = window.innerWidth || document.documentElement.clientWidth || 0;
  div.style.position = 'fixed';
  div.style.left = Math.max(8, Math.min(r.left, vista - larghezza - 8)) + 'px';
  div.style.top = r.bottom + 4 + 'px';
  return div;
}

function mostraRecenti(btn) {
  try {
    if (tendina) {
      chiudiRecenti();
      return;
    }
    // Marks the dropdown as opening, so that a second press before the list arrives closes it.
    var segno = {};
    tendina = segno;
    invoca('recenti_elenco', {}).then(
      function (elenco) {
        if (tendina !== segno) return; // closed or replaced meanwhile
        try {
          var div = costruisciTendina(elenco, btn);
          tendina = div;
          setTimeout(function () {
            if (tendina !== div) return;
            // A press on the button that opened it is left to the button's click, which closes
            // it: closing here would let that click open it again at once.
            chiudiTendinaSuPressione = function (e) {
              if (!tendina || tendina.contains(e.target)) return;
              try {
                if (btn && typeof btn.contains === 'function' && btn.contains(e.target)) return;
              } catch (x) {
                // not a node: an ordinary press outside
              }
              chiudiRecenti();
            };
            chiudiTendinaSuTasto = function (e) {
              if (e.key === 'Escape') chiudiRecenti();
            };
            document.addEventListener('mousedown', chiudiTendinaSuPressione, true);
            document.addEventListener('keydown', chiudiTendinaSuTasto, true);
          }, 0);
        } catch (e) {
          if (tendina === segno) tendina = null;
        }
      },
      function () {
        if (tendina === segno) tendina = null; // a refused list shows nothing
      }
    );
  } catch (e) {
    tendina = null;
  }
}
