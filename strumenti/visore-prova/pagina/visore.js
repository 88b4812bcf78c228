// The stand-in viewer page: the globals and elements the desktop scripts rely on, a renderer for
// STL models, and a recorder that sends every observable step to the stand-in server.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const MAX_TRIANGOLI_DISEGNO = 300000;

  let scenario = {};
  try {
    scenario = JSON.parse($('prova-scenario').textContent || '{}') || {};
  } catch (e) {
    scenario = {};
  }

  // ---- recorder -------------------------------------------------------------------------------

  const pagina = Math.random().toString(36).slice(2, 10);
  let sequenza = 0;

  // Sends one event to /__prova/evento of this page's origin. Goes through window.fetch as it is
  // now (the desktop bridge may have wrapped it); keepalive lets events sent just before a
  // navigation arrive. The body is always a string.
  function registra(evento) {
    let corpo;
    try {
      corpo = JSON.stringify(Object.assign({}, evento, { pagina, seq: ++sequenza }));
    } catch (e) {
      corpo = JSON.stringify({ tipo: evento && evento.tipo, errore: 'non serializzabile: ' + e, pagina, seq: sequenza });
    }
    const invia = (keepalive) =>
      window.fetch('/__prova/evento', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: corpo,
        keepalive,
        cache: 'no-store',
      });
    const beacon = () => {
      try {
        if (navigator.sendBeacon) navigator.sendBeacon('/__prova/evento', corpo);
      } catch (e) { /* nothing else to try */ }
    };
    try {
      // keepalive requests share a small budget; a refused one is sent again without it.
      Promise.resolve(invia(corpo.length < 32768)).catch(() => invia(false)).catch(beacon);
    } catch (e) {
      beacon();
    }
  }

  // For the page's benchmark script (banco.js), which records through the same channel.
  window.ProvaVisore = Object.freeze({ scenario, registra });

  // ---- language ---------------------------------------------------------------------------------

  const LINGUE = ['it', 'en', 'de', 'fr'];
  const lingua = (() => {
    const richiesta = new URLSearchParams(location.search).get('lang');
    const n = String(richiesta || navigator.language || 'it').slice(0, 2).toLowerCase();
    return LINGUE.includes(n) ? n : 'it';
  })();
  document.documentElement.lang = lingua;

  const DIZIONARIO = {
    it: {
      'viewer.errors.fileTooBig': 'File troppo grande ({size} MB): il limite è {limit} MB.',
      'viewer.quote.sent': 'Richiesta di preventivo inviata.',
      'viewer.file.unreadable': 'Impossibile leggere il file.',
      'viewer.file.notReady': 'Il visore non è ancora pronto.',
    },
    en: {
      'viewer.errors.fileTooBig': 'File too large ({size} MB): the limit is {limit} MB.',
      'viewer.quote.sent': 'Quote request sent.',
      'viewer.file.unreadable': 'The file cannot be read.',
      'viewer.file.notReady': 'The viewer is not ready yet.',
    },
    de: {
      'viewer.errors.fileTooBig': 'Datei zu groß ({size} MB): Die Grenze liegt bei {limit} MB.',
      'viewer.quote.sent': 'Angebotsanfrage gesendet.',
      'viewer.file.unreadable': 'Die Datei kann nicht gelesen werden.',
      'viewer.file.notReady': 'Der Viewer ist noch nicht bereit.',
    },
    fr: {
      'viewer.errors.fileTooBig': 'Fichier trop volumineux ({size} Mo) : la limite est de {limit} Mo.',
      'viewer.quote.sent': 'Demande de devis envoyée.',
      'viewer.file.unreadable': 'Impossible de lire le fichier.',
      'viewer.file.notReady': "Le visualiseur n'est pas encore prêt.",
    },
  };

  window.I18n = {
    currentLang: lingua,
    locales: { it: 'it-IT', en: 'en-GB', de: 'de-DE', fr: 'fr-FR' },
  };

  window.t = function t(chiave, parametri) {
    const testo = (DIZIONARIO[window.I18n.currentLang] || DIZIONARIO.it)[chiave];
    if (typeof testo !== 'string') return chiave;
    return testo.replace(/\{(\w+)\}/g, (intero, nome) =>
      parametri && parametri[nome] !== undefined ? String(parametri[nome]) : intero);
  };

  // ---- viewer globals -----------------------------------------------------------------------

  window.App = { lastFileName: null, modelTriangles: null, modelAnalysis: null, modelSource: null };
  window.FileHandler = { SERVER_URL: location.origin + '/viewer-3d' };

  let ritiroBloccato = false;  // the scenario's busy spell comes once per page
  window.Log = {
    passo(area, msg, dati) {
      registra({ tipo: 'log', area, msg, dati: dati === undefined ? null : dati, t: Date.now() });
      // The bridge asks for the bytes right after this line: once its request has left, the page's
      // main thread stays busy, so that a test can act while the shell's answer waits here.
      if (msg === 'file dal sistema operativo' && typeof scenario.ritiro_blocca_ms === 'number' && !ritiroBloccato) {
        ritiroBloccato = true;
        registra({ tipo: 'ritiro-bloccato' });
        const fine = performance.now() + scenario.ritiro_blocca_ms;
        Promise.resolve().then(() => {
          while (performance.now() < fine) { /* busy */ }
        });
      }
      try {
        console.debug('[' + area + '] ' + msg, dati === undefined ? '' : dati);
      } catch (e) { /* no console */ }
    },
  };

  window.showToast = function showToast(testo, kind) {
    const genere = kind || 'info';
    registra({ tipo: 'toast', testo: String(testo), kind: genere });
    const avvisi = $('avvisi');
    if (!avvisi) return;
    const el = document.createElement('div');
    el.className = 'avviso ' + genere;
    el.setAttribute('role', genere === 'error' ? 'alert' : 'status');
    el.textContent = String(testo);
    avvisi.appendChild(el);
    setTimeout(() => el.remove(), 4500);
  };

  window.setModelSource = function setModelSource(valore) {
    window.App.modelSource = valore;
    registra({ tipo: 'setModelSource', valore });
  };

  // ---- price ---------------------------------------------------------------------------------

  let prezzoTimer = null;

  function formattaPrezzo(euro) {
    try {
      return new Intl.NumberFormat(window.I18n.locales[window.I18n.currentLang] || 'it-IT', {
        style: 'currency',
        currency: 'EUR',
      }).format(euro);
    } catch (e) {
      return euro.toFixed(2) + ' €';
    }
  }

  function fermaPrezzo() {
    if (prezzoTimer !== null) clearTimeout(prezzoTimer);
    prezzoTimer = null;
  }

  // Clears the price line and, unless the scenario withholds prices, shows a price for the model
  // on screen after the scenario's delay.
  function programmaPrezzo() {
    fermaPrezzo();
    const riga = $('quota-prezzo');
    if (riga) {
      riga.textContent = '';
      riga.classList.remove('in-calcolo');
    }
    const analisi = window.App.modelAnalysis;
    const ritardo = scenario.prezzo_dopo_ms === undefined ? 1500 : scenario.prezzo_dopo_ms;
    if (!analisi || ritardo === null) return;
    if (riga) {
      riga.style.display = '';
      riga.textContent = 'Calcolo del prezzo…';
      riga.classList.add('in-calcolo');
    }
    prezzoTimer = setTimeout(() => {
      prezzoTimer = null;
      const cm3 = analisi.volume_mm3 ? analisi.volume_mm3 / 1000 : analisi.byte / 20000;
      const testo = formattaPrezzo(Math.round((6.5 + cm3 * 0.38) * 100) / 100);
      const el = $('quota-prezzo');
      if (el) {
        el.style.display = '';
        el.classList.remove('in-calcolo');
        el.textContent = testo;
      }
      registra({ tipo: 'prezzo', nome: analisi.nome, prezzo: testo });
    }, ritardo);
  }

  window._qaFerma = function _qaFerma() {
    fermaPrezzo();
    registra({ tipo: '_qaFerma' });
  };

  window.chiediQuotazione = function chiediQuotazione() {
    registra({ tipo: 'chiediQuotazione' });
    programmaPrezzo();
  };

  // ---- models -----------------------------------------------------------------------------------

  let disegnatore = null;
  let modello = null; // { nome, vertici } of the STL on screen, for the export
  let generazione = 0;

  async function sha256(buf) {
    if (window.crypto && crypto.subtle && crypto.subtle.digest) {
      const d = new Uint8Array(await crypto.subtle.digest('SHA-256', buf));
      return Array.from(d, (x) => x.toString(16).padStart(2, '0')).join('');
    }
    return sha256Js(new Uint8Array(buf));
  }

  function formattaByte(n) {
    if (n < 1024) return n + ' B';
    if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KiB';
    return (n / (1024 * 1024)).toFixed(1) + ' MiB';
  }

  function avanzamento(percento) {
    const barra = $('progress-container');
    if (!barra) return;
    if (percento === null) {
      barra.style.display = 'none';
      return;
    }
    barra.style.display = '';
    $('progress-pct').textContent = Math.round(percento) + '%';
    $('progress-fill').style.width = Math.round(percento) + '%';
  }

  async function apriFile(file, chiamata) {
    const mia = ++generazione;
    fermaPrezzo();
    const nome = file && typeof file.name === 'string' ? file.name : null;
    const letti = !!file && Object.prototype.hasOwnProperty.call(file, 'arrayBuffer');
    avanzamento(5);
    let buf;
    let impronta;
    let letturaMs;
    let shaMs;
    try {
      let t = performance.now();
      buf = await file.arrayBuffer();
      letturaMs = performance.now() - t;
      avanzamento(40);
      t = performance.now();
      impronta = await sha256(buf);
      shaMs = performance.now() - t;
    } catch (e) {
      avanzamento(null);
      registra({ tipo: 'handleFile', nome, errore: String((e && e.message) || e), chiamata });
      window.showToast(window.t('viewer.file.unreadable'), 'error');
      return;
    }
    registra({
      tipo: 'handleFile', nome, byte: buf.byteLength, sha256: impronta, mime: file.type,
      chiamata, lettura_ms: Math.round(letturaMs), sha_ms: Math.round(shaMs), letti,
    });
    if (mia !== generazione) return; // a newer file took over meanwhile

    $('scheda').hidden = false;
    $('scheda-nome').textContent = nome || '(senza nome)';
    $('scheda-byte').textContent = formattaByte(buf.byteLength) + ' (' + buf.byteLength + ' byte)';
    $('scheda-sha').textContent = impronta;
    avanzamento(70);

    let triangoli = null;
    let nota = '';
    let volumeMm3 = null;
    modello = null;
    if (/\.stl$/i.test(nome || '')) {
      let stl = null;
      try {
        stl = window.DisegnoProva.leggiStl(buf, MAX_TRIANGOLI_DISEGNO);
      } catch (e) {
        stl = null;
      }
      if (!stl) {
        nota = 'STL non leggibile: nessuna anteprima.';
      } else {
        triangoli = stl.conteggio;
        if (stl.vertici) {
          volumeMm3 = window.DisegnoProva.volume(stl.vertici);
          modello = { nome, vertici: stl.vertici };
        } else {
          nota = 'Modello troppo grande per l’anteprima: non disegnato.';
        }
      }
    } else {
      nota = 'Anteprima disponibile solo per i file STL.';
    }
    if (!disegnatore) disegnatore = new window.DisegnoProva.Disegnatore($('tela'));
    disegnatore.imposta(modello ? modello.vertici : null);
    $('scheda-triangoli').textContent = triangoli === null ? 'n/d' : triangoli.toLocaleString(window.I18n.locales[lingua]);
    $('scheda-nota').textContent = nota;
    document.body.classList.add('con-modello');
    avanzamento(null);

    window.App.lastFileName = nome;
    window.App.modelTriangles = triangoli ? triangoli : 'n/d';
    window.App.modelAnalysis = { nome, byte: buf.byteLength, triangoli, volume_mm3: volumeMm3 };
    registra({ tipo: 'disegnato', nome, triangoli, disegnato: !!modello });
    programmaPrezzo();
  }

  function handleFile(file) {
    return apriFile(file, Date.now()).catch((e) => {
      registra({ tipo: 'errore', dove: 'handleFile', messaggio: String((e && e.message) || e) });
    });
  }

  const prontoDopo = Number(scenario.pronto_dopo_ms) || 0;
  if (prontoDopo > 0) {
    setTimeout(() => {
      window.handleFile = handleFile;
      registra({ tipo: 'pronto', dopo_ms: prontoDopo });
    }, prontoDopo);
  } else {
    window.handleFile = handleFile;
  }

  // ---- export ------------------------------------------------------------------------------------

  function comeStl(vertici) {
    const n = vertici.length / 9;
    const buf = new ArrayBuffer(84 + 50 * n);
    const dv = new DataView(buf);
    dv.setUint32(80, n, true);
    for (let i = 0; i < n; i++) {
      for (let k = 0; k < 9; k++) dv.setFloat32(84 + 50 * i + 12 + 4 * k, vertici[i * 9 + k], true);
    }
    return buf;
  }

  function comeTesto(vertici, formato) {
    const n = vertici.length / 9;
    const righe = [];
    if (formato === 'ply') {
      righe.push('ply', 'format ascii 1.0', 'element vertex ' + n * 3, 'property float x',
        'property float y', 'property float z', 'element face ' + n, 'property list uchar int vertex_indices',
        'end_header');
    }
    for (let i = 0; i < vertici.length; i += 3) {
      righe.push((formato === 'obj' ? 'v ' : '') + vertici[i] + ' ' + vertici[i + 1] + ' ' + vertici[i + 2]);
    }
    for (let i = 0; i < n; i++) {
      righe.push(formato === 'obj'
        ? 'f ' + (3 * i + 1) + ' ' + (3 * i + 2) + ' ' + (3 * i + 3)
        : '3 ' + 3 * i + ' ' + (3 * i + 1) + ' ' + (3 * i + 2));
    }
    return new TextEncoder().encode(righe.join('\n') + '\n').buffer;
  }

  window.Esporta = {
    async avvia(formato) {
      registra({ tipo: 'esporta', formato });
      if (!modello) {
        window.showToast('Nessun modello STL da esportare.', 'warning');
        return;
      }
      let buf;
      if (formato === 'stl') buf = comeStl(modello.vertici);
      else if (formato === 'obj' || formato === 'ply') buf = comeTesto(modello.vertici, formato);
      else {
        window.showToast('Formato ' + formato + ' non disponibile nel visore di prova.', 'warning');
        return;
      }
      const ponte = window.TarnoPonte;
      if (ponte && typeof ponte.salvaModello === 'function') {
        let esito;
        try {
          esito = await ponte.salvaModello(buf, formato);
        } catch (e) {
          esito = 'errore: ' + ((e && e.message) || e);
        }
        registra({ tipo: 'esportato', formato, byte: buf.byteLength, esito });
        return;
      }
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([buf]));
      a.download = modello.nome.replace(/\.stl$/i, '') + '.' + formato;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      registra({ tipo: 'esportato', formato, byte: buf.byteLength, esito: 'scaricato' });
    },
  };

  // ---- export by key, for the end-to-end tests of the shell's save ---------------------------

  // What is exported when no STL model is on screen: a tetrahedron.
  const TETRAEDRO = [
    0, 0, 0, 0, 10, 0, 10, 0, 0,
    0, 0, 0, 10, 0, 0, 0, 0, 10,
    0, 0, 0, 0, 0, 10, 0, 10, 0,
    10, 0, 0, 0, 10, 0, 0, 0, 10,
  ];

  const TABELLA_CRC = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();
  function crc32(byte) {
    let c = 0xffffffff;
    for (let i = 0; i < byte.length; i++) c = TABELLA_CRC[(c ^ byte[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // A ZIP archive of stored (uncompressed) entries with a fixed date, so that the same entries
  // always give the same bytes.
  function zip(voci) {
    const testo = new TextEncoder();
    const locali = [];
    const centrali = [];
    let posizione = 0;
    for (const [nome, contenuto] of voci) {
      const n = testo.encode(nome);
      const dati = testo.encode(contenuto);
      const crc = crc32(dati);
      const locale = new DataView(new ArrayBuffer(30 + n.length));
      [[0, 0x04034b50, 4], [4, 20, 2], [10, 0x0000, 2], [12, 0x0021, 2], [14, crc, 4],
        [18, dati.length, 4], [22, dati.length, 4], [26, n.length, 2]].forEach(([o, v, l]) =>
        (l === 4 ? locale.setUint32(o, v, true) : locale.setUint16(o, v, true)));
      new Uint8Array(locale.buffer).set(n, 30);
      const centrale = new DataView(new ArrayBuffer(46 + n.length));
      [[0, 0x02014b50, 4], [4, 20, 2], [6, 20, 2], [14, 0x0021, 2], [16, crc, 4], [20, dati.length, 4],
        [24, dati.length, 4], [28, n.length, 2], [42, posizione, 4]].forEach(([o, v, l]) =>
        (l === 4 ? centrale.setUint32(o, v, true) : centrale.setUint16(o, v, true)));
      new Uint8Array(centrale.buffer).set(n, 46);
      locali.push(new Uint8Array(locale.buffer), dati);
      centrali.push(new Uint8Array(centrale.buffer));
      posizione += locale.byteLength + dati.length;
    }
    const dimensioneCentrale = centrali.reduce((a, c) => a + c.length, 0);
    const fine = new DataView(new ArrayBuffer(22));
    fine.setUint32(0, 0x06054b50, true);
    fine.setUint16(8, voci.length, true);
    fine.setUint16(10, voci.length, true);
    fine.setUint32(12, dimensioneCentrale, true);
    fine.setUint32(16, posizione, true);
    const parti = [...locali, ...centrali, new Uint8Array(fine.buffer)];
    const uscita = new Uint8Array(parti.reduce((a, p) => a + p.length, 0));
    let o = 0;
    for (const p of parti) {
      uscita.set(p, o);
      o += p.length;
    }
    return uscita;
  }

  // A 3MF package (a ZIP with the content types, the relationship and one mesh object).
  function come3mf(vertici) {
    const xml = '<?xml version="1.0" encoding="UTF-8"?>\n';
    const punti = [];
    const triangoli = [];
    for (let i = 0; i < vertici.length; i += 3) {
      punti.push(`<vertex x="${vertici[i]}" y="${vertici[i + 1]}" z="${vertici[i + 2]}"/>`);
    }
    for (let i = 0; i < vertici.length / 9; i++) {
      triangoli.push(`<triangle v1="${3 * i}" v2="${3 * i + 1}" v3="${3 * i + 2}"/>`);
    }
    return zip([
      ['[Content_Types].xml', xml + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>\n'],
      ['_rels/.rels', xml + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        '<Relationship Target="/3D/3dmodel.model" Id="rel0" ' +
        'Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>\n'],
      ['3D/3dmodel.model', xml + '<model unit="millimeter" xml:lang="en-US" ' +
        'xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources><object id="1" type="model">' +
        '<mesh><vertices>' + punti.join('') + '</vertices><triangles>' + triangoli.join('') + '</triangles></mesh>' +
        '</object></resources><build><item objectid="1"/></build></model>\n'],
    ]);
  }

  // Keys 7 and 8: the model on screen (else a tetrahedron) as STL / 3MF, handed to the shell's save
  // through TarnoPonte.salvaModello as the viewer does; with the scenario's `salva_diretto`,
  // through the command function itself, so that a failure's own text is recorded. The event
  // carries the digest of exactly the bytes handed over.
  async function esportaConTasto(tasto, formato) {
    registra({ tipo: 'tasto', tasto });
    const vertici = modello && modello.vertici.length ? modello.vertici : TETRAEDRO;
    const byte = new Uint8Array(formato === 'stl' ? comeStl(vertici) : come3mf(vertici));
    const evento = { tipo: 'esportato', formato, byte: byte.byteLength, sha256: await sha256(byte) };
    const ponte = window.TarnoPonte;
    const ipc = window.__TARNO_IPC__;
    try {
      if (scenario.salva_diretto && ipc) {
        evento.via = 'comando';
        evento.esito = await ipc.invoca('salva_modello', byte, { headers: { 'tarno-formato': formato } });
      } else if (ponte && typeof ponte.salvaModello === 'function') {
        evento.via = 'ponte';
        evento.esito = await ponte.salvaModello(byte, formato);
      } else {
        evento.via = 'nessuna';
        window.showToast('Salvataggio disponibile solo nell’app desktop.', 'info');
      }
    } catch (e) {
      evento.errore = typeof e === 'string' ? e : String((e && e.message) || e);
    }
    registra(evento);
  }

  // ---- page wiring ---------------------------------------------------------------------------

  function viaNomeGlobale(file, strada) {
    registra({ tipo: strada, nome: file.name });
    if (typeof window.handleFile === 'function') window.handleFile(file);
    else window.showToast(window.t('viewer.file.notReady'), 'warning');
  }

  function conFile(e) {
    return !!(e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], 'Files') >= 0);
  }

  document.addEventListener('dragover', (e) => {
    if (!conFile(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    $('zona-rilascio').classList.add('sopra');
  });
  document.addEventListener('dragleave', () => $('zona-rilascio').classList.remove('sopra'));
  document.addEventListener('drop', (e) => {
    $('zona-rilascio').classList.remove('sopra');
    const file = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
    if (!file) return;
    e.preventDefault();
    viaNomeGlobale(file, 'drop');
  });

  $('apri-file').addEventListener('change', (e) => {
    const file = e.target.files && e.target.files[0];
    e.target.value = '';
    if (file) viaNomeGlobale(file, 'scelto');
  });

  $('quota-btn').addEventListener('click', () => {
    const riga = $('quota-prezzo');
    registra({
      tipo: 'quota',
      nome: window.App.lastFileName,
      conPrezzo: !!(riga && /\d/.test(riga.textContent || '') && riga.style.display !== 'none'),
    });
    window.showToast(window.t('viewer.quote.sent'), 'success');
  });

  $('recenti-btn').addEventListener('click', (e) => {
    registra({ tipo: 'recenti' });
    const ponte = window.TarnoPonte;
    if (ponte && typeof ponte.mostraRecenti === 'function') ponte.mostraRecenti(e.currentTarget);
    else window.showToast('I file recenti ci sono solo nell’app desktop.', 'info');
  });

  // Keys for the end-to-end tests: real key presses are user gestures.
  window.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
    const bersaglio = e.target;
    if (bersaglio && bersaglio.closest && bersaglio.closest('input, textarea, [contenteditable="true"]')) return;
    switch (e.key) {
      case '0':
        // Proof of life: the viewer is still this window's top document and answers keys.
        registra({ tipo: 'tasto', tasto: '0', indirizzo: location.href, cima: window.top === window });
        break;
      case '1':
        registra({ tipo: 'tasto', tasto: '1' });
        $('link-chi-siamo').click();
        break;
      case '2':
        registra({ tipo: 'tasto', tasto: '2' });
        $('link-esterno').click();
        break;
      case '3': {
        const w = window.open('https://localhost:8443/viewer-3d/guida');
        registra({ tipo: 'tasto', tasto: '3', finestra: !!w });
        break;
      }
      case '4': {
        const w = window.open('https://example.org/');
        registra({ tipo: 'tasto', tasto: '4', finestra: !!w });
        break;
      }
      case '5':
        // The viewer's own open button: the shell must show its real file dialog.
        registra({ tipo: 'tasto', tasto: '5' });
        $('apri-file').click();
        break;
      case '6':
        // A model made in the page, by the same road as a dropped file.
        registra({ tipo: 'tasto', tasto: '6' });
        viaNomeGlobale(new File(['solid trascinato\nendsolid trascinato\n'], 'trascinato.stl'), 'drop');
        break;
      case '7':
        esportaConTasto('7', 'stl');
        break;
      case '8':
        esportaConTasto('8', '3mf');
        break;
      default:
        return;
    }
  });

  // Rotation with the mouse, redraw on resize.
  const tela = $('tela');
  let trascina = null;
  tela.addEventListener('pointerdown', (e) => {
    if (!disegnatore || !modello) return;
    trascina = { x: e.clientX, y: e.clientY };
    tela.setPointerCapture(e.pointerId);
  });
  tela.addEventListener('pointermove', (e) => {
    if (!trascina) return;
    const dx = e.clientX - trascina.x;
    const dy = e.clientY - trascina.y;
    trascina = { x: e.clientX, y: e.clientY };
    disegnatore.ruota(dx, dy);
  });
  tela.addEventListener('pointerup', () => { trascina = null; });
  let ridisegno = 0;
  window.addEventListener('resize', () => {
    if (!disegnatore || ridisegno) return;
    ridisegno = requestAnimationFrame(() => {
      ridisegno = 0;
      disegnatore.disegna();
    });
  });

  if (scenario.iframe) {
    const cornice = $('prova-iframe');
    cornice.src = scenario.iframe;
    cornice.hidden = false;
  }

  // The scenario's progress steps, timed from the page's load: the loading bar at a percentage
  // (`barra`: a number) or hidden (`barra`: null), the quote button at work (`occupato`).
  function avviaPassiAvanzamento() {
    const passi = Array.isArray(scenario.passi_avanzamento) ? scenario.passi_avanzamento : [];
    passi.forEach((passo, indice) => {
      setTimeout(() => {
        if (passo.barra === null) avanzamento(null);
        else if (typeof passo.barra === 'number') avanzamento(passo.barra);
        if (typeof passo.occupato === 'boolean') $('quota-btn').classList.toggle('computing', passo.occupato);
        registra({ tipo: 'passo-avanzamento', indice, barra: passo.barra, occupato: passo.occupato });
      }, passo.dopo_ms);
    });
  }

  window.addEventListener('load', () => {
    avviaPassiAvanzamento();
    const ponte = window.TarnoPonte;
    $('recenti-btn').hidden = !(ponte && typeof ponte.mostraRecenti === 'function');
    registra({
      tipo: 'caricata',
      indirizzo: location.href,
      guscio: window.__TARNO_GUSCIO__ || null,
      ponte: !!ponte,
      classi: document.documentElement.className,
      lang: window.I18n.currentLang,
      // What a page that guesses the name of the shell's page-process functions finds (nothing),
      // and whether the invocation function holds them.
      disco: typeof window.__TARNO_DISCO__,
      memoria: !!(window.__TARNO_IPC__ && window.__TARNO_IPC__.memoria),
    });
  });

  // ---- SHA-256 for pages without crypto.subtle -------------------------------------------------

  function sha256Js(dati) {
    const K = new Uint32Array([
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
    ]);
    const H = new Uint32Array([
      0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
    ]);
    const lunghezza = dati.length;
    const blocchi = Math.ceil((lunghezza + 9) / 64);
    const m = new Uint8Array(blocchi * 64);
    m.set(dati);
    m[lunghezza] = 0x80;
    const dv = new DataView(m.buffer);
    dv.setUint32(m.length - 8, Math.floor(lunghezza / 0x20000000), false);
    dv.setUint32(m.length - 4, (lunghezza << 3) >>> 0, false);
    const W = new Uint32Array(64);
    const rotr = (x, n) => (x >>> n) | (x << (32 - n));
    for (let b = 0; b < blocchi; b++) {
      for (let i = 0; i < 16; i++) W[i] = dv.getUint32(b * 64 + i * 4, false);
      for (let i = 16; i < 64; i++) {
        const s0 = rotr(W[i - 15], 7) ^ rotr(W[i - 15], 18) ^ (W[i - 15] >>> 3);
        const s1 = rotr(W[i - 2], 17) ^ rotr(W[i - 2], 19) ^ (W[i - 2] >>> 10);
        W[i] = (W[i - 16] + s0 + W[i - 7] + s1) >>> 0;
      }
      let [a, bb, c, d, e, f, g, h] = H;
      for (let i = 0; i < 64; i++) {
        const S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const t1 = (h + S1 + ((e & f) ^ (~e & g)) + K[i] + W[i]) >>> 0;
        const S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const t2 = (S0 + ((a & bb) ^ (a & c) ^ (bb & c))) >>> 0;
        h = g; g = f; f = e; e = (d + t1) >>> 0;
        d = c; c = bb; bb = a; a = (t1 + t2) >>> 0;
      }
      H[0] += a; H[1] += bb; H[2] += c; H[3] += d; H[4] += e; H[5] += f; H[6] += g; H[7] += h;
    }
    return Array.from(H, (x) => x.toString(16).padStart(8, '0')).join('');
  }
  window.DisegnoProva && (window.DisegnoProva.sha256Js = sha256Js);
})();
